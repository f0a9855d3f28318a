/*
 * Routes one output to either an AtomicFile or a WorkbookWriter, chosen at construction; exactly
 * one of the two is set, and write and commit go to it.
 */
#include "write/output_writer.h"

namespace sorvika {

namespace {

// The format must hold a Layout: std::get throws bad_variant_access for a Mode, so this is called
// only after writes_workbook.
std::vector<std::string> header_of(const OutputFormat& format) {
  std::vector<std::string> names;
  for (const Column& column : std::get<Layout>(format).columns) names.push_back(column.name);
  return names;
}

}  // namespace

OutputWriter::OutputWriter(std::filesystem::path target) {
  file_.emplace(std::move(target));
  file_->write(kBom);
}

OutputWriter::OutputWriter(std::filesystem::path target,
                           const OutputFormat& format, SideTasks* side)
    : tail_(output_tail(format)) {
  if (writes_workbook(format)) {
    workbook_ = std::make_unique<WorkbookWriter>(std::move(target), header_of(format), side);
    return;
  }
  file_.emplace(std::move(target));
  file_->write(output_head(format));
}

void OutputWriter::commit() {
  if (workbook_) {
    workbook_->commit();
    return;
  }
  file_->write(tail_);
  file_->commit();
}

}  // namespace sorvika
