// The two layouts with chosen columns, beside the ten modes:
//   lines: one output line per input line, each word's column values joined
//          by "_" and the words by one space (a_TAG.txt);
//   table: a header row of the column names, then one row per word, cells
//          joined by "," and quoted when they hold , " CR or LF (a_TAG.csv).
// Both are UTF-8 with a byte-order mark and CR LF after every line or row.
//   workbook: the table's rows as a spreadsheet (a_TAG.xlsx), made by
//          WorkbookWriter from the records the rows are written as here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tag/columns.h"
#include "tag/line_tagger.h"
#include "tag/modes.h"
#include "write/output_name.h"

namespace sorvika {

// A table cell as every CSV Sorvika writes has it: in quotes, with every
// quote doubled, exactly when it holds a comma, a quote, a CR or an LF.
void append_csv_cell(std::string& out, std::string_view cell);

enum class LayoutKind { lines, table, workbook };

struct Layout {
  LayoutKind kind = LayoutKind::lines;
  std::vector<Column> columns;
  bool operator==(const Layout&) const = default;
};

// What a run writes: one of the ten modes, or a layout.
using OutputFormat = std::variant<Mode, Layout>;

// "lines", "table" or "workbook"; nothing for anything else.
std::optional<LayoutKind> parse_layout_kind(std::string_view text);
std::string_view layout_kind_name(LayoutKind kind);

// The columns a layout has unless told: surface,lemma,pos for lines;
// line,surface,lemma,pos,cType,cForm,lForm,pron,goshu for the table and
// the workbook.
std::string_view default_columns(LayoutKind kind);

// default_columns without the fields a dictionary of `field_names` lacks
// (IPADIC has no lForm or goshu; one without names keeps surface, line
// and pos).
std::vector<std::string> default_columns(LayoutKind kind,
                                         const std::vector<std::string>& field_names);

// True when the format writes a table (a _TAG.csv output).
bool writes_table(const OutputFormat& format);
// True when it writes a workbook (a _TAG.xlsx output).
bool writes_workbook(const OutputFormat& format);
OutputKind output_kind(const OutputFormat& format);

// What an output starts with: the byte-order mark, then the table's header
// row; nothing for a workbook, whose writer heads it.
std::string output_head(const OutputFormat& format);

// What an output ends with after its last line's result.
std::string_view output_tail(const OutputFormat& format);

// Appends the result of trimmed line `line`, number `number` (counted from
// 1), to `out` exactly as the output has it between its head and its tail.
// Throws AnalysisError as LineTagger does.
void append_formatted_line(LineTagger& tagger, std::string_view line,
                           std::uint64_t number, const OutputFormat& format,
                           std::string& out);

// The bytes an output of `text` (a whole file's text, any byte-order mark
// at its start skipped) has; with `max_lines`, only those of its first
// lines, as a sample.
std::string output_bytes(LineTagger& tagger, std::string_view text,
                         const OutputFormat& format,
                         std::size_t max_lines = static_cast<std::size_t>(-1));

}  // namespace sorvika
