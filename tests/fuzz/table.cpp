// The layouts on the tiny test dictionary, for any UTF-8 text and with
// small pieces: the table reads back as CSV into a header and rows of as
// many cells, numbered by line in order, whose surfaces give back each
// line's text but its spaces; the lines layout has one line per input line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tag/columns.h"
#include "errors.h"
#include "write/layout_writer.h"
#include "tag/line_tagger.h"
#include "read/text_reader.h"
#include "fuzz_support.h"

namespace {

using fuzz::check;
using fuzz::kPieceSizes;
using fuzz::tagger_for;
using fuzz::without_spaces;

// RFC 4180 as a spreadsheet reads it: rows end at CR LF outside quotes.
std::vector<std::vector<std::string>> read_csv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  std::size_t i = 0;
  bool started = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' && cell.empty() && !started) {
      ++i;
      for (;;) {
        check(i < text.size());  // an unclosed quote
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            cell += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        cell += text[i++];
      }
      started = true;
      check(i < text.size() && (text[i] == ',' || text[i] == '\r'));
    } else if (c == ',') {
      row.push_back(std::move(cell));
      cell.clear();
      started = false;
      ++i;
    } else if (c == '\r') {
      check(i + 1 < text.size() && text[i + 1] == '\n');
      row.push_back(std::move(cell));
      cell.clear();
      started = false;
      rows.push_back(std::move(row));
      row.clear();
      i += 2;
    } else {
      check(c != '\n' && c != '"');  // bare line feeds and quotes are faults
      cell += c;
      started = true;
      ++i;
    }
  }
  check(row.empty() && cell.empty());  // the last row ends with CR LF too
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  sorvika::LineTagger& tagger = tagger_for(data[0] % kPieceSizes);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (sorvika::find_invalid_utf8(text) != std::string_view::npos) return 0;

  std::vector<std::string> lines;
  std::size_t longest = 0;
  sorvika::for_each_line(text, [&](std::string_view raw) {
    lines.emplace_back(sorvika::trim_line(raw));
    longest = std::max(longest, lines.back().size());
  });

  static const std::vector<sorvika::Column> columns =
      sorvika::parse_columns("line,surface,f0,f1,pos", {});
  std::string table;
  std::string plain;
  try {
    table = sorvika::output_bytes(
        tagger, text, sorvika::Layout{sorvika::LayoutKind::table, columns});
    plain = sorvika::output_bytes(
        tagger, text, sorvika::Layout{sorvika::LayoutKind::lines, columns});
  } catch (const sorvika::AnalysisError& e) {
    // Reported to the user as a failing line; any other is a fault.
    check(fuzz::legitimate(e, longest));
    return 0;
  }

  check(std::string_view(table).starts_with("\xEF\xBB\xBF"));
  const auto rows = read_csv(std::string_view(table).substr(3));
  check(!rows.empty() &&
        rows[0] == std::vector<std::string>{"line", "surface", "f0", "f1", "pos"});
  std::vector<std::string> surfaces(lines.size());
  std::size_t previous = 1;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    check(rows[r].size() == 5);
    const std::size_t number = std::stoul(rows[r][0]);
    check(number >= previous && number >= 1 && number <= lines.size());
    previous = number;
    surfaces[number - 1] += rows[r][1];
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    check(surfaces[i] == without_spaces(lines[i]));
  }

  // One CR LF ended line per input line, and no other line ends.
  std::size_t ends = 0;
  for (std::size_t at = 0; (at = plain.find("\r\n", at)) != std::string::npos;
       at += 2) {
    ++ends;
  }
  check(ends == lines.size() &&
        plain.find_first_of("\r\n") == (lines.empty() ? std::string::npos
                                                      : plain.find("\r\n")));
  check(sorvika::find_invalid_utf8(table) == std::string_view::npos);
  return 0;
}
