// The one place that knows what an output's bytes look like: a UTF-8
// byte-order mark, the line results joined by single spaces (every line feed
// of a result written as CR LF), then one final CR LF. The layouts' own line
// and row shapes are in layout_writer.h, which heads and ends an output
// through here. The bytes go through an AtomicFile, so the output appears
// whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fs/atomic_file.h"
#include "write/layout_writer.h"
#include "write/workbook_writer.h"

namespace sorvika {

class OutputWriter {
 public:
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  static constexpr std::string_view kLineEnd = "\r\n";

  // Appends the result of line `number` (counted from 1) to `out`: the
  // joining space unless it is the first line, then whatever
  // `append_result(out, kLineEnd)` adds. Results of consecutive lines made
  // this way, in any number of pieces, are what `write` takes.
  template <typename AppendResult>
  static void add_line(std::string& out, std::uint64_t number,
                       AppendResult&& append_result) {
    if (number > 1) out += ' ';
    append_result(out, kLineEnd);
  }

  // Starts the output (a temporary file beside it) of one of the modes.
  // Throws OutputError.
  explicit OutputWriter(std::filesystem::path target);

  // The same for any format: a layout's output starts with its head (the
  // table's header row) and has no final CR LF of its own; a workbook's
  // results are its writer's records, its deflating shared with `side`.
  OutputWriter(std::filesystem::path target, const OutputFormat& format,
               SideTasks* side = nullptr);

  void write(std::string_view line_results) {
    if (workbook_) {
      workbook_->write(line_results);
    } else {
      file_->write(line_results);
    }
  }

  // Ends the text and puts the output in place. Throws OutputError.
  void commit();

 private:
  std::optional<AtomicFile> file_;
  std::unique_ptr<WorkbookWriter> workbook_;
  std::string_view tail_ = kLineEnd;
};

}  // namespace sorvika
