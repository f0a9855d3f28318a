/*
 * Writes tables of results as CSV or as a workbook, and reads the CSV back. Rows are turned into
 * bytes in `pending_`, as CSV lines or workbook records, and handed on in pieces to the one
 * destination the constructor chose: a workbook, a file or a stream. `write_table` drives a
 * `TableWriter` row by row, and nothing is in place at the target until `commit` has flushed the
 * last piece. `read_table_csv` goes the other way and refuses whatever would not give rows as long
 * as the header.
 */
#include "write/table_file.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

#include "errors.h"
#include "fs/temporary_files.h"
#include "fs/atomic_file.h"
#include "fs/file_identity.h"
#include "fs/paths.h"
#include "read/csv_records.h"
#include "read/input_file.h"
#include "read/utf8.h"
#include "write/layout_writer.h"
#include "write/output_writer.h"
#include "write/workbook_writer.h"

namespace sorvika {

namespace {

// Takes strings and string views alike; a row without cells still adds its CR LF.
template <typename Cells>
void append_csv_row(std::string& out, const Cells& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    append_csv_cell(out, cells[i]);
  }
  out.append(OutputWriter::kLineEnd);
}

// `text` cut to what a workbook's cell holds, ending in "…"; whole when it
// fits. Counted in UTF-16 units, as spreadsheets count.
std::string_view within_cell(std::string_view text, std::string& cut) {
  if (text.size() <= WorkbookWriter::kCellCharacters) return text;  // never more units than bytes
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = next_utf8(text, i);
    // A character from U+10000 up is a surrogate pair in UTF-16, so it counts two; an invalid byte
    // sequence counts one.
    const std::size_t width = c.c >= 0x10000 && c.c != kInvalidUtf8 ? 2 : 1;
    if (units + width > WorkbookWriter::kCellCharacters - 1) {
      // `i` is at the start of a character, so none is split. The view returned points into `cut`
      // and lasts only until the next cut.
      cut.assign(text.substr(0, i));
      cut += "\u2026";
      return cut;
    }
    units += width;
    i += c.length;
  }
  return text;
}

// A workbook record of one row (see WorkbookWriter); counts the cells cut.
template <typename Cells>
void append_record(std::string& out, const Cells& cells, const std::vector<bool>& numeric,
                   std::size_t& cut_cells) {
  // One buffer serves the whole row, because each cut text is copied into `out` before the next
  // cell is looked at.
  std::string cut;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Columns past the end of `numeric` are text, so an empty vector makes every cell text.
    if (i < numeric.size() && numeric[i]) {
      out += WorkbookWriter::kNumber;
      // Appended without escaping, so a cell of a numeric column must hold its number and nothing
      // else.
      out.append(cells[i]);
    } else {
      const std::string_view text = within_cell(cells[i], cut);
      if (text.size() != cells[i].size()) ++cut_cells;
      WorkbookWriter::append_text(out, text);
    }
    out += WorkbookWriter::kCellEnd;
  }
  out += WorkbookWriter::kRowEnd;
}

}  // namespace

std::string table_csv(const Table& table, bool bom) {
  std::string out;
  if (bom) out.append(OutputWriter::kBom);
  append_csv_row(out, table.header);
  for (const auto& row : table.rows) append_csv_row(out, row);
  return out;
}

// Rows are moved out, not copied, so each index must be below the row count and appear once: a
// repeated one would find a row already emptied. Rows that `order` leaves out are dropped.
Table rows_in_order(Table table, const std::vector<std::size_t>& order) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(order.size());
  for (const std::size_t r : order) rows.push_back(std::move(table.rows[r]));
  table.rows = std::move(rows);
  return table;
}

std::string cut_cells_note(std::size_t cut) {
  if (cut == 0) return {};
  return std::to_string(cut) + (cut == 1 ? " cell" : " cells") +
         " longer than a workbook's cell holds (32,767 characters) " +
         (cut == 1 ? "was" : "were") + " cut, ending in \u2026; CSV keeps them whole.";
}

// `std::to_chars` ignores the locale, so the point is "." everywhere: 2.5 with 2 decimals gives
// "2.50". The whole text, sign and point included, has to fit the buffer.
std::string fixed_decimals(double value, int decimals) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 std::chars_format::fixed, decimals).ptr;
  return std::string(buffer, end);
}

bool names_workbook(const std::filesystem::path& path) {
  const std::string name = fold_ascii_case(path_to_utf8(path.filename()));
  // The length test asks for something before the ending, so a file called just ".xlsx" is written
  // as CSV.
  return name.size() > 5 && name.ends_with(".xlsx");
}

namespace {
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;
}

TableWriter::TableWriter(const std::filesystem::path& target, const Table& kinds)
    : numeric_(kinds.numeric) {
  // What a killed save left beside the target goes first.
  remove_stale_temporaries(temporary_folder(target));
  if (names_workbook(target)) {
    // The workbook writer makes the header row itself, so none goes into `pending_`, and `file_`
    // stays null.
    workbook_ = std::make_unique<WorkbookWriter>(target, kinds.header);
    return;
  }
  file_ = std::make_unique<AtomicFile>(target);
  file_->write(OutputWriter::kBom);
  append_csv_row(pending_, kinds.header);
}

// The stream stays the caller's: it is flushed by `commit` but not closed here.
TableWriter::TableWriter(std::FILE* stream, const Table& kinds)
    : numeric_(kinds.numeric), stream_(stream) {
  append_csv_row(pending_, kinds.header);
}

// Defined here, where `AtomicFile` and `WorkbookWriter` are complete types, which their
// `unique_ptr` members need. It flushes nothing: rows still pending without a `commit` are lost.
TableWriter::~TableWriter() = default;

void TableWriter::row(const std::vector<std::string>& cells) { add_row(cells); }

void TableWriter::row(const std::vector<std::string_view>& cells) { add_row(cells); }

template <typename Cells>
void TableWriter::add_row(const Cells& cells) {
  if (workbook_) {
    append_record(pending_, cells, numeric_, cut_cells_);
  } else {
    append_csv_row(pending_, cells);
  }
  // Tested after a whole row is added, so a piece always ends at a row's end and may exceed the
  // limit by part of a row.
  if (pending_.size() >= kPieceBytes) flush();
}

void TableWriter::flush() {
  if (workbook_) {
    workbook_->write(pending_);
  } else if (file_) {
    file_->write(pending_);
  } else if (std::fwrite(pending_.data(), 1, pending_.size(), stream_) != pending_.size()) {
    throw OutputError(std::string("Cannot write the table to standard output: ") +
                      std::strerror(errno) + ".");
  }
  pending_.clear();
}

// The flush must come first, since the last rows, or a small table's header, may still be only in
// `pending_`.
std::size_t TableWriter::commit() {
  flush();
  if (workbook_) {
    workbook_->commit();
  } else if (file_) {
    file_->commit();
  } else if (std::fflush(stream_) != 0) {
    throw OutputError(std::string("Cannot write the table to standard output: ") +
                      std::strerror(errno) + ".");
  }
  return cut_cells_;
}

std::size_t write_table(const Table& table, const std::filesystem::path& target,
                        std::stop_token stop) {
  TableWriter writer(target, table);
  std::size_t rows = 0;
  for (const auto& row : table.rows) {
    writer.row(row);
    // The low ten bits are zero at rows 1024, 2048 and so on, so a stop is looked for once in 1024
    // rows.
    if ((++rows & 0x3FF) == 0 && stop.stop_requested()) throw Stopped();
  }
  // Until here a stop leaves the earlier file: the temporary one goes.
  if (stop.stop_requested()) throw Stopped();
  return writer.commit();
}

Table read_table_csv(const std::filesystem::path& file) {
  const std::string name = in_quotes(path_to_utf8(file));
  // A workbook is a zip: tables are read back from their CSV only.
  if (names_workbook(file)) {
    throw InputError(name + " is a workbook: only CSV tables are read back. Save the "
                     "table with -o NAME.csv (or as CSV on the Counts page) and give that.");
  }
  // Opened as inputs are, so a folder or an unreadable file is named with
  // the reason.
  InputFile in = open_input(file);
  std::string text;
  char chunk[1 << 16];
  while (const std::size_t got = in.read(chunk, sizeof chunk)) text.append(chunk, got);
  // `s` and the positions below refer to `text`, which must not change from here on.
  std::string_view s = text;
  if (s.starts_with(OutputWriter::kBom)) s.remove_prefix(OutputWriter::kBom.size());
  // A table saved again by a spreadsheet in a local code page would add up
  // its words apart from the same words in UTF-8.
  if (const std::size_t invalid = find_invalid_utf8(s); invalid != std::string_view::npos) {
    const auto line = 1 + std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(invalid), '\n');
    throw InputError(name + " is not UTF-8 (invalid bytes on line " + std::to_string(line) +
                     "), so it is not a table Sorvika wrote. Save it as UTF-8 CSV.");
  }

  Table table;
  // The line a message names for the byte at `at`: every LF before it, and
  // every row ended by a lone CR.
  std::uint64_t lone_cr_rows = 0;
  // Reads `lone_cr_rows` as it stands at the call: with one such row and two line feeds before
  // `at`, the line is 4.
  const auto line_at = [&](std::size_t at) {
    return 1 + lone_cr_rows +
           static_cast<std::uint64_t>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  const auto bad = [&](const std::string& what, std::size_t at) {
    return InputError(name + " is not a table Sorvika wrote: " + what + " on line " +
                      std::to_string(line_at(at)) + ".");
  };
  for_each_csv_record(s, CsvSpaces::kept, [&](CsvRecord& rec) {
    switch (rec.fault) {
      case CsvFault::none: break;
      case CsvFault::unclosed_quote: throw bad("a quote not closed", rec.fault_at);
      case CsvFault::text_after_quote: throw bad("text after a closing quote", rec.fault_at);
      case CsvFault::quote_inside_cell:
        throw bad("a quote inside a cell that is not quoted", rec.fault_at);
    }
    // An empty header means that no record has been kept yet, so the first one becomes the header.
    if (table.header.empty()) {
      table.header = std::move(rec.cells);
    } else {
      // `rec.end` is where the row ends, so a row with line feeds inside quotes is named by its
      // last line.
      if (rec.cells.size() != table.header.size()) {
        throw bad(std::to_string(rec.cells.size()) + " cells where the header has " +
                      std::to_string(table.header.size()),
                  rec.end);
      }
      table.rows.push_back(std::move(rec.cells));
    }
    if (rec.end < s.size() && s[rec.end] == '\r' &&
        (rec.end + 1 == s.size() || s[rec.end + 1] != '\n')) {
      ++lone_cr_rows;
    }
  });
  if (table.header.empty()) throw InputError(name + " is empty: it holds no table.");
  // CSV does not say which columns are numbers, so a workbook written from this table holds them
  // as text unless the caller sets the flags.
  table.numeric.assign(table.header.size(), false);
  return table;
}

}  // namespace sorvika
