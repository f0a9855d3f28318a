#include "write/output_writer.h"

namespace sorvika {

OutputWriter::OutputWriter(std::filesystem::path target)
    : file_(std::move(target)) {
  file_.write(kBom);
}

OutputWriter::OutputWriter(std::filesystem::path target,
                           const OutputFormat& format)
    : file_(std::move(target)), tail_(output_tail(format)) {
  file_.write(output_head(format));
}

void OutputWriter::commit() {
  file_.write(tail_);
  file_.commit();
}

}  // namespace sorvika
