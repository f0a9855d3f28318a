#include "write/layout_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "write/output_writer.h"
#include "write/workbook_writer.h"
#include "read/text_reader.h"

namespace sorvika {

namespace {

#if defined(__SSE2__)

// Whether `cell` holds a byte that CSV quotes, sixteen bytes at a time
// (every x86-64 processor has SSE2); find_first_of would call memchr once
// per byte.
bool needs_quotes(std::string_view cell) {
  const auto special = [](__m128i x) {
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(',')), _mm_cmpeq_epi8(x, _mm_set1_epi8('"'))),
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
    return _mm_movemask_epi8(hits) != 0;
  };
  const auto at = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const std::size_t n = cell.size();
  if (n < 16) {
    // A short cell padded with zero bytes, which are not special.
    char padded[16] = {};
    std::memcpy(padded, cell.data(), n);
    return special(at(padded));
  }
  for (std::size_t i = 0; i + 16 < n; i += 16) {
    if (special(at(cell.data() + i))) return true;
  }
  return special(at(cell.data() + n - 16));  // the last sixteen, some read again
}

#else

// Whether `cell` holds a byte that CSV quotes, eight bytes at a time (a
// byte equal to c is a zero byte of x ^ c·0x01...01; a short cell is
// padded with zero bytes, the last eight read again); find_first_of
// would call memchr once per byte.
bool needs_quotes(std::string_view cell) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const auto special = [](std::uint64_t x) {
    std::uint64_t found = 0;
    for (const char c : {',', '"', '\r', '\n'}) {
      const std::uint64_t y = x ^ (kOnes * static_cast<unsigned char>(c));
      found |= (y - kOnes) & ~y & kHighs;
    }
    return found != 0;
  };
  const auto eight = [&](std::size_t at) {
    std::uint64_t x = 0;
    std::memcpy(&x, cell.data() + at, std::min<std::size_t>(8, cell.size() - at));
    return x;
  };
  if (cell.empty()) return false;
  if (cell.size() <= 8) return special(eight(0));
  for (std::size_t i = 0; i + 8 < cell.size(); i += 8) {
    if (special(eight(i))) return true;
  }
  return special(eight(cell.size() - 8));
}

#endif

}  // namespace

void append_csv_cell(std::string& out, std::string_view cell) {
  if (!needs_quotes(cell)) {
    out.append(cell);
    return;
  }
  out += '"';
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

namespace {

// Surface and line number change from word to word; the other columns depend on the feature string
// alone, which is what lets their text be cached.
bool derived(const Column& column) {
  return column.kind != ColumnKind::surface && column.kind != ColumnKind::line;
}

// What the feature-derived columns of one word give, as the output has
// them (quoted for the table): each run of such columns next to each other
// joined by its separator and ended by a NUL, which no UTF-8 text from a
// dictionary holds. A word then costs one append per run.
std::string derived_cells(const Layout& layout, const char* feature) {
  const std::vector<std::string> fields = feature_fields(feature);
  const char separator = layout.kind == LayoutKind::table ? ',' : '_';
  std::string cells;
  const auto& columns = layout.columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!derived(columns[i])) continue;
    const std::string value = column_value(columns[i], fields);
    if (layout.kind == LayoutKind::workbook) {
      // Each cell ended as the workbook's records end them.
      WorkbookWriter::append_text(cells, value);
      cells += WorkbookWriter::kCellEnd;
    } else {
      // Only separators inside a run are stored. The one before a run is written by word(), which
      // knows what precedes it.
      if (i > 0 && derived(columns[i - 1])) cells += separator;
      if (layout.kind == LayoutKind::table) {
        append_csv_cell(cells, value);
      } else {
        cells += value;
      }
    }
    // For table columns line,lemma,pos,surface,pron the result is lemma,pos NUL pron NUL: two
    // runs, since surface stands between them. word() and workbook_row() must walk the columns by
    // this same rule, or they would read the wrong run.
    if (i + 1 == columns.size() || !derived(columns[i + 1])) cells += '\0';
  }
  return cells;
}

// Writes each word as a group of values (lines) or as a row (table).
class LayoutSink final : public WordSink {
 public:
  LayoutSink(const Layout& layout,
             std::unordered_map<const char*, std::string>& cache,
             std::uint64_t number, std::string& out)
      : layout_(layout), cache_(cache), out_(out) {
    // The number is formatted once per line and reused for each word. A 64-bit number has at most
    // 20 digits, so it fits; no NUL is added, hence the stored length.
    number_length_ = static_cast<std::size_t>(
        std::to_chars(number_, number_ + sizeof number_, number).ptr - number_);
  }

  void word(std::string_view surface, const char* feature, std::size_t /*offset*/,
            bool /*unknown*/) override {
    auto [it, added] = cache_.try_emplace(feature);
    if (added) it->second = derived_cells(layout_, feature);
    const char* cell = it->second.data();
    if (layout_.kind == LayoutKind::workbook) {
      workbook_row(surface, cell);
      return;
    }
    const bool table = layout_.kind == LayoutKind::table;
    if (!table && !first_) out_ += ' ';
    first_ = false;
    const char separator = table ? ',' : '_';
    const auto& columns = layout_.columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out_ += separator;
      switch (columns[i].kind) {
        case ColumnKind::surface:
          if (table) {
            append_csv_cell(out_, surface);
          } else {
            out_.append(surface);
          }
          break;
        case ColumnKind::line:
          out_.append(number_, number_length_);
          break;
        default: {
          // The whole run of derived columns at once.
          const std::size_t length = std::strlen(cell);
          out_.append(cell, length);
          cell += length + 1;
          while (i + 1 < columns.size() && derived(columns[i + 1])) ++i;
        }
      }
    }
    if (table) out_.append(OutputWriter::kLineEnd);
  }

 private:
  // A record for WorkbookWriter: `line` a number, the rest text.
  void workbook_row(std::string_view surface, const char* cell) {
    const auto& columns = layout_.columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      switch (columns[i].kind) {
        case ColumnKind::surface:
          WorkbookWriter::append_text(out_, surface);
          out_ += WorkbookWriter::kCellEnd;
          break;
        case ColumnKind::line:
          out_ += WorkbookWriter::kNumber;
          out_.append(number_, number_length_);
          out_ += WorkbookWriter::kCellEnd;
          break;
        default: {
          const std::size_t length = std::strlen(cell);
          // The cached run already has an end mark after each of its cells, so none is added here.
          out_.append(cell, length);
          cell += length + 1;
          while (i + 1 < columns.size() && derived(columns[i + 1])) ++i;
        }
      }
    }
    out_ += WorkbookWriter::kRowEnd;
  }

  const Layout& layout_;
  std::unordered_map<const char*, std::string>& cache_;
  std::string& out_;
  char number_[24];
  std::size_t number_length_ = 0;
  bool first_ = true;
};

// What the cached cells were made for: the layout and its columns, in `key`.
void make_cache_key(const Layout& layout, std::string& key) {
  key.clear();
  key += layout.kind == LayoutKind::table      ? 't'
         : layout.kind == LayoutKind::workbook ? 'w'
                                               : 'l';
  for (const Column& column : layout.columns) {
    key += ',';
    key += column.name;
  }
}

}  // namespace

// Names must match exactly, case included; they are the ones layout_kind_name gives back.
std::optional<LayoutKind> parse_layout_kind(std::string_view text) {
  if (text == "lines") return LayoutKind::lines;
  if (text == "table") return LayoutKind::table;
  if (text == "workbook") return LayoutKind::workbook;
  return std::nullopt;
}

std::string_view layout_kind_name(LayoutKind kind) {
  switch (kind) {
    case LayoutKind::table: return "table";
    case LayoutKind::workbook: return "workbook";
    default: return "lines";
  }
}

std::string_view default_columns(LayoutKind kind) {
  return kind != LayoutKind::lines
             ? "line,surface,lemma,pos,cType,cForm,lForm,pron,goshu"
             : "surface,lemma,pos";
}

std::vector<std::string> default_columns(LayoutKind kind,
                                         const std::vector<std::string>& field_names) {
  const std::vector<std::string> known = column_names(field_names);
  std::vector<std::string> kept;
  for (std::string& name : split_column_list(default_columns(kind))) {
    if (std::find(known.begin(), known.end(), name) != known.end()) kept.push_back(std::move(name));
  }
  return kept;
}

bool writes_table(const OutputFormat& format) {
  const Layout* layout = std::get_if<Layout>(&format);
  return layout != nullptr && layout->kind == LayoutKind::table;
}

bool writes_workbook(const OutputFormat& format) {
  const Layout* layout = std::get_if<Layout>(&format);
  return layout != nullptr && layout->kind == LayoutKind::workbook;
}

// Both a Mode and the lines layout count as text.
OutputKind output_kind(const OutputFormat& format) {
  if (writes_table(format)) return OutputKind::table;
  if (writes_workbook(format)) return OutputKind::workbook;
  return OutputKind::text;
}

std::string output_head(const OutputFormat& format) {
  // Workbook records get neither a byte-order mark nor a row of column names here.
  if (writes_workbook(format)) return std::string();
  std::string head(OutputWriter::kBom);
  if (writes_table(format)) {
    bool first = true;
    for (const Column& column : std::get<Layout>(format).columns) {
      if (!first) head += ',';
      first = false;
      append_csv_cell(head, column.name);
    }
    head.append(OutputWriter::kLineEnd);
  }
  return head;
}

std::string_view output_tail(const OutputFormat& format) {
  // The modes end their one joined line at the end; a layout ends each line
  // or row as it goes.
  return std::holds_alternative<Mode>(format) ? OutputWriter::kLineEnd
                                              : std::string_view();
}

void append_formatted_line(LineTagger& tagger, std::string_view line,
                           std::uint64_t number, const OutputFormat& format,
                           std::string& out) {
  if (const Mode* mode = std::get_if<Mode>(&format)) {
    OutputWriter::add_line(out, number,
                           [&](std::string& text, std::string_view line_end) {
                             tagger.append_result(line, *mode, text, line_end);
                           });
    return;
  }
  const Layout& layout = std::get<Layout>(format);
#ifdef _WIN32
  // mingw-w64 may run a thread_local's destructor after the thread's
  // storage is gone, which crashed a thread that ended after a layout's
  // line (see deflate_piece): a key per line there.
  std::string key;
#else
  // Reused on every line: no allocation once it has grown.
  thread_local std::string key;
#endif
  make_cache_key(layout, key);
  LayoutSink sink(layout, tagger.feature_cache(key), number, out);
  tagger.for_each_word(line, sink);
  if (layout.kind == LayoutKind::lines) out.append(OutputWriter::kLineEnd);
}

std::string output_bytes(LineTagger& tagger, std::string_view text,
                         const OutputFormat& format, std::size_t max_lines) {
  std::string out = output_head(format);
  std::uint64_t number = 0;
  for_each_line(text, [&](std::string_view line) {
    // Returning ends only this callback, so later lines are still visited but not analysed. With
    // max_lines 0 the result is just head and tail.
    if (number >= max_lines) return;
    ++number;
    append_formatted_line(tagger, trim_line(line), number, format, out);
  });
  out.append(output_tail(format));
  return out;
}

}  // namespace sorvika
