#include "write/workbook_writer.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <cstring>

#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::string_view kMain =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Room for one more row and the sheet's end below ZipWriter's limit.
constexpr std::uint64_t kMaxSheetBytes = ZipWriter::kMaxEntryBytes - (1u << 28);
// The XML of a sheet piece: big enough that priming each piece's
// compressor with the 32 KB before it costs little.
constexpr std::size_t kZipPiece = 1 << 20;
// Width in characters: at least a few, at most what fits a screen.
constexpr std::size_t kMinWidth = 6;
constexpr std::size_t kMaxWidth = 60;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Writes code as four hex digits between _x and _, highest digit first: 0x0B gives _x000B_. The
// code must fit in 16 bits.
void append_escape(std::string& out, unsigned code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
  out += '_';
}

// What a cell shows, roughly in widths of a digit: a character outside
// ASCII and Latin takes two (kana, kanji), an entity or escape one.
std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '&') {
      const std::size_t semicolon = text.find(';', i);
      if (semicolon != std::string_view::npos) i = semicolon;
      ++width;
    } else if (c < 0x80) {
      ++width;
    } else if (c >= 0xE0) {
      width += 2;
    } else if (c >= 0xC0) {
      ++width;
    }
  }
  return width;
}

// Counts in base 26 without a zero, hence the n - 1 in both places. Index 25 gives Z; index 26
// starts with n = 27, gives A, then n = 1 and another A: AA.
std::string column_letters(std::size_t index) {
  std::string letters;
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

// XML readers may drop white space at a text's ends unless xml:space says to keep it. CR needs no
// test, as append_text has escaped it.
bool needs_preserve(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  return !text.empty() && (space(text.front()) || space(text.back()));
}

std::string sheet_name(std::size_t index) { return "Sheet" + std::to_string(index + 1); }

// A hash for the short values cells hold, eight bytes at a time.
std::uint64_t cell_hash(std::string_view text) {
  constexpr std::uint64_t kMultiply = 0xBF58476D1CE4E5B9u;
  // The length goes in first so that texts differing only in trailing zero bytes, which the last
  // word's padding hides, start from different values. shared_index uses the low half for the slot
  // and the high half as a tag.
  std::uint64_t hash = 0x9E3779B97F4A7C15u ^ text.size();
  const char* p = text.data();
  std::size_t left = text.size();
  for (;; p += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, std::min<std::size_t>(left, 8));
    hash = (hash ^ word) * kMultiply;
    hash ^= hash >> 31;
    if (left <= 8) break;
  }
  hash *= 0x94D049BB133111EBu;
  return hash ^ (hash >> 32);
}

}  // namespace

// Copies runs of ordinary bytes in one go: plain marks where the current run starts and moves past
// whatever was replaced. Cells enter a record already escaped, so emit and the shared strings can
// copy them unchanged.
void WorkbookWriter::append_text(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // start of the run not yet appended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* entity = nullptr;
    unsigned escape = 0x10000;  // none
    switch (c) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '_':
        // Text that reads as an escape keeps its underscore escaped, so
        // that it reads back as itself.
        if (i + 6 < text.size() && text[i + 1] == 'x' && is_hex(text[i + 2]) &&
            is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) &&
            text[i + 6] == '_') {
          // The text _x0041_ becomes _x005F_x0041_, which is read back as _x0041_ and not as A.
          escape = '_';
        }
        break;
      case 0xEF:
        // U+FFFE and U+FFFF, which XML cannot hold either.
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
          out.append(text.substr(plain, i - plain));
          append_escape(out, 0xFFFE | (static_cast<unsigned char>(text[i + 2]) & 1));
          i += 2;
          plain = i + 1;
        }
        continue;
      default:
        // Below 0x20, XML 1.0 allows only tab, LF and CR, and a parser reads a bare CR as LF; so
        // CR is escaped too.
        if (c < 0x20 && c != '\t' && c != '\n') escape = c;
    }
    if (entity == nullptr && escape == 0x10000) continue;
    out.append(text.substr(plain, i - plain));
    if (entity != nullptr) {
      out += entity;
    } else {
      append_escape(out, escape);
    }
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

// A piece of sheet XML and, once deflated, its bytes. Whoever comes first
// deflates it: a worker it was posted to, or the writer needing it next.
struct WorkbookWriter::Piece {
  std::string before;  // up to 32 KB: what precedes it in the sheet
  std::string data;  // its first `size` bytes: the buffer is reused whole
  std::size_t size = 0;
  DeflatedPiece result;
  std::exception_ptr error;
  std::atomic<int> state{0};  // 0 waiting, 1 being deflated, 2 done
  std::mutex mutex;
  std::condition_variable done;

  // Claims the piece by moving state from 0 to 1, so exactly one caller deflates it and the others
  // get false at once. A failure is kept in error for drain to rethrow on the writer's side, since
  // a posted task must not throw.
  bool try_run() noexcept {
    int waiting = 0;
    if (!state.compare_exchange_strong(waiting, 1)) return false;
    try {
      result = deflate_piece(before, std::string_view(data.data(), size));
    } catch (...) {
      error = std::current_exception();
    }
    {
      // Set under the mutex so that a waiter cannot test state, miss this change and then sleep
      // through the notification.
      std::lock_guard lock(mutex);
      state = 2;
    }
    done.notify_all();
    return true;
  }

  // Deflates here if no worker has begun, so a task still waiting its turn cannot hold the writer
  // up; otherwise sleeps until the worker is done.
  void wait() {
    if (try_run()) return;
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return state == 2; });
  }
};

namespace {

// A sheet ends at column XFD: a wider table is refused before any file is
// made, rather than written into a workbook that no spreadsheet opens.
std::filesystem::path within_sheet_width(std::filesystem::path target, std::size_t columns) {
  if (columns > WorkbookWriter::kSheetColumns) {
    throw OutputError(in_quotes(path_to_utf8(target)) + " would need " +
                      std::to_string(columns) + " columns, more than the " +
                      std::to_string(WorkbookWriter::kSheetColumns) +
                      " of a workbook's sheet, so it was not written. Save it as CSV (.csv).");
  }
  return target;
}

}  // namespace

WorkbookWriter::WorkbookWriter(std::filesystem::path target,
                               const std::vector<std::string>& header, SideTasks* side)
    : file_(within_sheet_width(std::move(target), header.size())),
      zip_(file_),
      side_(side != nullptr && side->width() > 1 ? side : nullptr) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string name;
    append_text(name, header[i]);
    widths_.push_back(display_width(name) + 3);  // bold, and the filter's button
    header_.push_back(std::move(name));
    letters_.push_back(column_letters(i));
  }
  above_.assign(header.size(), {std::string(), -1});
  // A row's markup at its longest: a cell's tags, reference and index take
  // at most 112 bytes beside its letters; one more such share for the row's.
  row_markup_ = (letters_.size() + 1) * (112 + (letters_.empty() ? 0 : letters_.back().size()));
  // The parts a reader looks at first; every .xml part not named here is a
  // sheet.
  std::string types(kXmlHead);
  types +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/"
      "vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
      "</Types>";
  zip_.add("[Content_Types].xml", types);
  std::string rels(kXmlHead);
  rels += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"";
  rels += kRelationships;
  rels += "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  zip_.add("_rels/.rels", rels);
  std::string styles(kXmlHead);
  styles += "<styleSheet xmlns=\"";
  styles += kMain;
  styles +=
      "\"><fonts count=\"2\">"
      "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
      "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
      "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";
  zip_.add("xl/styles.xml", styles);
}

// Pieces a worker still deflates hold their own bytes: nothing to wait for.
WorkbookWriter::~WorkbookWriter() = default;

// Takes records cut at any byte. An unfinished record waits in pending_ and is completed first;
// whole records after it go to row straight from the caller's bytes, without a copy.
void WorkbookWriter::write(std::string_view records) {
  if (!pending_.empty()) {
    const std::size_t end = records.find(kRowEnd);
    if (end == std::string_view::npos) {
      pending_.append(records);
      return;
    }
    pending_.append(records.substr(0, end + 1));
    row(pending_);
    pending_.clear();
    records.remove_prefix(end + 1);
  }
  for (;;) {
    const std::size_t end = records.find(kRowEnd);
    if (end == std::string_view::npos) break;
    row(records.substr(0, end + 1));
    records.remove_prefix(end + 1);
  }
  pending_.append(records);
}

// The number mark is not shown, so it is not measured; cells beyond the header's columns are
// ignored.
void WorkbookWriter::measure(std::string_view record) {
  std::size_t column = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (record[i] != kCellEnd) continue;
    if (column < widths_.size()) {
      std::string_view cell = record.substr(start, i - start);
      if (!cell.empty() && cell.front() == kNumber) cell.remove_prefix(1);
      widths_[column] = std::max(widths_[column], display_width(cell) + 1);
    }
    ++column;
    start = i + 1;
  }
}

void WorkbookWriter::row(std::string_view record) {
  if (!widths_known_) {
    measure(record);
    held_.append(record);
    if (++held_rows_ < kWidthRows) return;
    widths_known_ = true;
    std::string held;
    held.swap(held_);
    for (std::size_t start = 0; start < held.size();) {
      const std::size_t end = held.find(kRowEnd, start);
      row(std::string_view(held).substr(start, end + 1 - start));
      start = end + 1;
    }
    return;
  }
  if (sheet_open_ && (rows_ >= kSheetRows || sheet_bytes_ + xml_used_ >= kMaxSheetBytes)) {
    end_sheet();
  }
  if (!sheet_open_) start_sheet();
  emit(record, false);
}

void WorkbookWriter::start_sheet() {
  zip_.begin("xl/worksheets/sheet" + std::to_string(sheet_lengths_.size() + 1) + ".xml");
  sheet_open_ = true;
  rows_ = 0;
  sheet_bytes_ = 0;
  // Each sheet is a ZIP entry of its own, so its first piece must not refer back to the previous
  // sheet's text.
  tail_.clear();
  std::string xml(kXmlHead);
  xml += "<worksheet xmlns=\"";
  xml += kMain;
  xml += "\" xmlns:r=\"";
  xml += kRelationships;
  xml +=
      "\"><sheetViews><sheetView workbookViewId=\"0\">"
      "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
      "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>"
      "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
  if (!widths_.empty()) {
    xml += "<cols>";
    for (std::size_t i = 0; i < widths_.size(); ++i) {
      const std::size_t width = std::clamp(widths_[i], kMinWidth, kMaxWidth);
      xml += "<col min=\"" + std::to_string(i + 1) + "\" max=\"" + std::to_string(i + 1) +
              "\" width=\"" + std::to_string(width) + "\" customWidth=\"1\"/>";
    }
    xml += "</cols>";
  }
  xml += "<sheetData>";
  put_xml(xml);
  std::string header;
  for (const std::string& name : header_) {
    header += name;
    header += kCellEnd;
  }
  header += kRowEnd;
  emit(header, true);
}

// Writes one record as a row element. Header cells are bold inline strings with a reference; other
// text goes through the shared strings, or inline when shared_index gives -1. Bytes after the last
// cell end, such as the row end, are not written.
void WorkbookWriter::emit(std::string_view record, bool header) {
  using namespace std::string_view_literals;
  ++rows_;
  char number[24];
  const std::size_t length =
      static_cast<std::size_t>(std::to_chars(number, number + sizeof number, rows_).ptr - number);
  const std::string_view row_number(number, length);
  // Room for the row at its longest, written through a pointer: this is
  // the loop every word of the run goes through.
  char* out = room(record.size() + row_markup_);
  const auto put = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  put("<row r=\""sv);
  put(row_number);
  put("\">"sv);
  std::size_t column = 0;
  std::size_t placed = 0;  // the column a cell without a reference would go in
  const char* next = record.data();
  const char* const last = record.data() + record.size();
  for (;;) {
    const char* end = static_cast<const char*>(std::memchr(next, kCellEnd, last - next));
    if (end == nullptr) break;
    const std::string_view cell(next, static_cast<std::size_t>(end - next));
    next = end + 1;
    const std::size_t c = column++;
    if (cell.empty() || c >= letters_.size()) continue;  // an empty cell is no cell
    put("<c"sv);
    // A cell without a reference goes right after the one before it. In row 5 with the cells a,
    // empty, c, the first needs none, while the third has c = 2 against placed = 1 and gets C5.
    if (header || c != placed) {
      put(" r=\""sv);
      put(letters_[c]);
      put(row_number);
      put("\""sv);
    }
    placed = c + 1;
    if (cell.front() == kNumber) {
      put("><v>"sv);
      put(cell.substr(1));
      put("</v></c>"sv);
      continue;
    }
    if (!header) {
      // A column often repeats the row above (a conjugation type, a
      // part of speech), which needs no look-up.
      auto& [above, above_index] = above_[c];
      std::int64_t index = above_index;
      if (index < 0 || cell != above) {
        index = shared_index(cell);
        if (index >= 0) above.assign(cell);
        above_index = index;
      } else {
        // shared_index counts each use itself; skipping it means counting here, as commit writes
        // the total into the sst element.
        ++shared_uses_;
      }
      if (index >= 0) {
        put(" t=\"s\"><v>"sv);
        out = std::to_chars(out, out + 24, index).ptr;
        put("</v></c>"sv);
        continue;
      }
    }
    put(header ? " s=\"1\" t=\"inlineStr\"><is><t"sv : " t=\"inlineStr\"><is><t"sv);
    if (needs_preserve(cell)) put(" xml:space=\"preserve\""sv);
    put(">"sv);
    put(cell);
    put("</t></is></c>"sv);
  }
  put("</row>"sv);
  xml_used_ = static_cast<std::size_t>(out - xml_.data());
  flush_sheet(false);
}

// Finds or adds a value by linear probing and returns its place in the shared strings, or -1 when
// it is new and the count or byte limit is reached. A slot of 0 is free; otherwise its high half
// is the hash's and its low half the index plus one.
std::int64_t WorkbookWriter::shared_index(std::string_view cell) {
  // Sized to what is in it, so that a text's few thousand values stay in
  // the processor's cache: looking them up is done for every cell.
  if (2 * (spans_.size() + 1) > slots_.size() && slots_.size() < 2 * kSharedStrings) {
    // Starts at 4096 slots and doubles before more than half are used: the value after 2048 makes
    // it 8192. Slots keep only half of a hash, so the values are hashed again. The free half also
    // guarantees that a probe ends.
    slots_.assign(std::max<std::size_t>(2 * slots_.size(), 1 << 12), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t index = 0; index < spans_.size(); ++index) {
      const std::uint64_t hash = cell_hash(shared_value(index));
      std::size_t slot = static_cast<std::size_t>(hash) & mask;
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = (hash & ~std::uint64_t{0xFFFFFFFF}) | (index + 1);
    }
  }
  const std::uint64_t hash = cell_hash(cell);
  const std::uint64_t tag = hash & ~std::uint64_t{0xFFFFFFFF};
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = static_cast<std::size_t>(hash) & mask;
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    if ((slots_[slot] & ~std::uint64_t{0xFFFFFFFF}) != tag) continue;
    const std::size_t index = (slots_[slot] & 0xFFFFFFFF) - 1;
    if (shared_value(index) == cell) {
      ++shared_uses_;
      return static_cast<std::int64_t>(index);
    }
  }
  if (spans_.size() >= kSharedStrings || arena_.size() + cell.size() > kSharedBytes) {
    return -1;
  }
  // Packs the value's offset in arena_ above its length, so each must fit in 32 bits.
  spans_.push_back((static_cast<std::uint64_t>(arena_.size()) << 32) | cell.size());
  arena_.append(cell);
  slots_[slot] = tag | spans_.size();
  ++shared_uses_;
  return static_cast<std::int64_t>(spans_.size() - 1);
}

void WorkbookWriter::flush_sheet(bool always) {
  if (xml_used_ > 0 && (always || xml_used_ >= kZipPiece)) send_piece();
  drain(always);
}

// Turns the used part of xml_ into a Piece and leaves a spare or empty buffer in its place, where
// only xml_used_ tells what is valid. The piece takes the old tail_ as its window before tail_
// moves on.
void WorkbookWriter::send_piece() {
  auto piece = std::make_shared<Piece>();
  piece->before = tail_;
  std::string data;
  if (!spare_.empty()) {
    data = std::move(spare_.back());
    spare_.pop_back();
  }
  data.swap(xml_);
  const std::string_view sent(data.data(), xml_used_);
  if (sent.size() >= kDeflateWindow) {
    tail_.assign(sent.substr(sent.size() - kDeflateWindow));
  } else {
    // A short piece keeps part of the older tail: 20 KB after 20 KB makes 40 KB, and the first 8
    // KB go.
    tail_ += sent;
    if (tail_.size() > kDeflateWindow) tail_.erase(0, tail_.size() - kDeflateWindow);
  }
  sheet_bytes_ += sent.size();
  piece->size = xml_used_;
  xml_used_ = 0;
  piece->data = std::move(data);
  pieces_.push_back(piece);
  if (side_ != nullptr) {
    side_->post([piece] { piece->try_run(); });
  } else {
    piece->try_run();
  }
}

// Writes pieces from the front, so the sheet keeps its order whichever worker ends first. Unless
// all is set, it stops at an unfinished front while no more pieces than workers are queued.
// Without a side that limit is 0, and each piece is written at once.
void WorkbookWriter::drain(bool all) {
  // Enough pieces in flight for every worker, and no more: each holds
  // a megabyte.
  const std::size_t in_flight = side_ != nullptr ? side_->width() : 0;
  while (!pieces_.empty()) {
    Piece& front = *pieces_.front();
    if (!all && pieces_.size() <= in_flight && front.state != 2) break;
    front.wait();
    if (front.error) std::rethrow_exception(front.error);
    zip_.write_deflated(front.result);
    if (spare_.size() < 2) spare_.push_back(std::move(front.data));
    pieces_.pop_front();
  }
}

// Returns where the caller may write that many bytes, until the next call or send_piece; the
// caller then updates xml_used_.
char* WorkbookWriter::room(std::size_t bytes) {
  // Where pieces end depends on the XML alone, never on which buffer is
  // at hand, so that any number of workers gives the same bytes.
  if (xml_used_ > 0 && xml_used_ + bytes > 2 * kZipPiece) {
    // With 900,000 bytes used, a request for 1,300,000 passes the 2,097,152 of two pieces, so the
    // used part is sent first. An empty buffer is not sent, however long the row.
    send_piece();
    drain(false);
  }
  // Grown rarely (a row longer than a piece grows it): resizing per row
  // would clear the room each time.
  if (xml_used_ + bytes > xml_.size()) xml_.resize(std::max(xml_used_ + bytes, 2 * kZipPiece));
  return xml_.data() + xml_used_;
}

void WorkbookWriter::put_xml(std::string_view text) {
  std::memcpy(room(text.size()), text.data(), text.size());
  xml_used_ += text.size();
}

// The row count, header included, closes the filter's range and is kept for commit. All pieces
// must be drained before the ZIP entry ends.
void WorkbookWriter::end_sheet() {
  std::string xml = "</sheetData>";
  if (!letters_.empty()) {
    xml += "<autoFilter ref=\"A1:" + letters_.back() + std::to_string(rows_) + "\"/>";
  }
  xml += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
          "header=\"0.3\" footer=\"0.3\"/></worksheet>";
  put_xml(xml);
  flush_sheet(true);
  zip_.end();
  sheet_lengths_.push_back(rows_);
  sheet_open_ = false;
}

// The order matters: the unfinished record is the last row, so it joins the held ones before they
// are replayed, and the open sheet must end before the parts that list the sheets. The file is put
// in place last, and the writer cannot be used again.
void WorkbookWriter::commit() {
  if (!pending_.empty()) {
    pending_ += kRowEnd;  // a record cut short still ends its row
    row(pending_);
    pending_.clear();
  }
  if (!widths_known_) {
    widths_known_ = true;
    std::string held;
    held.swap(held_);
    // Opened here and not left to row, so that a table without rows still gets a sheet with its
    // header.
    if (!sheet_open_) start_sheet();
    for (std::size_t start = 0; start < held.size();) {
      const std::size_t end = held.find(kRowEnd, start);
      row(std::string_view(held).substr(start, end + 1 - start));
      start = end + 1;
    }
  }
  if (!sheet_open_ && sheet_lengths_.empty()) start_sheet();
  if (sheet_open_) end_sheet();

  std::string workbook(kXmlHead);
  workbook += "<workbook xmlns=\"";
  workbook += kMain;
  workbook += "\" xmlns:r=\"";
  workbook += kRelationships;
  workbook += "\"><bookViews><workbookView/></bookViews><sheets>";
  for (std::size_t i = 0; i < sheet_lengths_.size(); ++i) {
    workbook += "<sheet name=\"" + sheet_name(i) + "\" sheetId=\"" + std::to_string(i + 1) +
                "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
  }
  workbook += "</sheets>";
  if (!letters_.empty()) {
    // The filters' ranges, as spreadsheets name them.
    workbook += "<definedNames>";
    for (std::size_t i = 0; i < sheet_lengths_.size(); ++i) {
      // localSheetId counts from 0, while sheetId above counts from 1. Nine columns and 501 rows
      // on the first sheet give Sheet1!$A$1:$I$501.
      workbook += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" +
                  std::to_string(i) + "\" hidden=\"1\">" + sheet_name(i) + "!$A$1:$" +
                  letters_.back() + "$" + std::to_string(sheet_lengths_[i]) + "</definedName>";
    }
    workbook += "</definedNames>";
  }
  workbook += "</workbook>";
  std::string rels(kXmlHead);
  rels += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 0; i < sheet_lengths_.size(); ++i) {
    rels += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"";
    rels += kRelationships;
    rels += "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
  }
  // These ids follow those of the sheets: with two sheets, the styles get rId3 and the shared
  // strings rId4.
  rels += "<Relationship Id=\"rId" + std::to_string(sheet_lengths_.size() + 1) + "\" Type=\"";
  rels += kRelationships;
  rels += "/styles\" Target=\"styles.xml\"/>";
  rels += "<Relationship Id=\"rId" + std::to_string(sheet_lengths_.size() + 2) + "\" Type=\"";
  rels += kRelationships;
  rels += "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  zip_.add("xl/workbook.xml", workbook);
  zip_.add("xl/_rels/workbook.xml.rels", rels);

  zip_.begin("xl/sharedStrings.xml");
  std::string strings(kXmlHead);
  strings += "<sst xmlns=\"";
  strings += kMain;
  strings += "\" count=\"" + std::to_string(shared_uses_) + "\" uniqueCount=\"" +
             std::to_string(spans_.size()) + "\">";
  // Cells refer to these strings by position, so they must be written in the order of spans_.
  for (std::size_t index = 0; index < spans_.size(); ++index) {
    const std::string_view value = shared_value(index);
    strings += needs_preserve(value) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    strings += value;
    strings += "</t></si>";
    if (strings.size() >= kZipPiece) {
      zip_.write(strings);
      strings.clear();
    }
  }
  strings += "</sst>";
  zip_.write(strings);
  zip_.end();
  // Swapping with an empty object gives the memory back, which clear() need not do.
  std::string().swap(arena_);
  std::vector<std::uint64_t>().swap(spans_);
  std::vector<std::uint64_t>().swap(slots_);
  zip_.finish();
  file_.commit();
}

}  // namespace sorvika
