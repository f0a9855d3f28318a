/*
 * Splits CSV text into records in one forward pass, undoing quotes and noting the first fault of
 * each record. A single CsvRecord is refilled for every record, so on_record must take what it
 * wants to keep during the call. The line count also rises at line ends inside quotes, so a
 * record's line stays true to the text.
 */
#include "read/csv_records.h"

namespace sorvika {

namespace {

// The length of the line end at `text[i]`, or 0.
std::size_t line_end_at(std::string_view text, std::size_t i) {
  if (text[i] == '\n') return 1;
  if (text[i] != '\r') return 0;
  // CR LF is one end of two bytes; a CR that is the text's last byte is an end of one.
  return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

void for_each_csv_record(std::string_view text, CsvSpaces spaces,
                         const std::function<void(CsvRecord&)>& on_record) {
  CsvRecord rec;
  std::size_t i = 0;
  std::size_t line = 1;
  while (i < text.size()) {
    rec.cells.clear();
    rec.line = line;
    rec.fault = CsvFault::none;
    rec.fault_at = 0;
    rec.end = text.size();
    std::string cell;
    bool quoted_cell = false;
    const auto fault = [&](CsvFault what, std::size_t at) {
      if (rec.fault != CsvFault::none) return;
      rec.fault = what;
      rec.fault_at = at;
    };
    const auto end_cell = [&] {
      // Quoted cells are never trimmed: spaces inside the quotes are data.
      rec.cells.push_back(quoted_cell || spaces == CsvSpaces::kept ? std::move(cell)
                                                                   : trimmed(cell));
      cell.clear();
      quoted_cell = false;
    };
    while (i < text.size()) {
      const char c = text[i];
      // The quote must be the cell's very first byte; after a space it is a quote_inside_cell.
      if (c == '"' && cell.empty() && !quoted_cell) {
        // A quoted cell: up to the quote that is not doubled.
        quoted_cell = true;
        ++i;
        bool closed = false;
        while (i < text.size()) {
          if (text[i] == '"') {
            // A doubled quote stands for one: "a""b" gives a"b.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              cell += '"';
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          if (const std::size_t end = line_end_at(text, i); end != 0) {
            ++line;
            cell.append(text.substr(i, end));
            i += end;
            continue;
          }
          cell += text[i++];
        }
        if (!closed) fault(CsvFault::unclosed_quote, i);
        // Only a separator or the end of the record may follow.
        if (i < text.size() && text[i] != ',' && line_end_at(text, i) == 0) {
          // "ab"cd gives the cell abcd, with the fault at the c.
          fault(CsvFault::text_after_quote, i);
          while (i < text.size() && text[i] != ',' && line_end_at(text, i) == 0) {
            cell += text[i++];
          }
        }
        continue;
      }
      if (c == ',') {
        end_cell();
        ++i;
        continue;
      }
      if (const std::size_t end = line_end_at(text, i); end != 0) {
        rec.end = i;
        i += end;
        ++line;
        break;
      }
      if (c == '"' && !quoted_cell) fault(CsvFault::quote_inside_cell, i);
      cell += c;
      ++i;
    }
    // The last cell has no comma after it, so it is closed here: "a," gives two cells, and an
    // empty line gives one empty cell.
    end_cell();
    on_record(rec);
  }
}

}  // namespace sorvika
