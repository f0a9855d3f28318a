// The workbook layout's file (a_TAG.xlsx): an Office Open XML spreadsheet,
// the header row bold, frozen and filtered, `line` a number and every other
// value a text cell, so that no spreadsheet reads "00", a
// 16-digit ID or "=1" as anything but the text it is. A sheet holds at most
// 1,048,576 rows, as spreadsheets do; the rows go on in a next sheet under
// the header again.
//
// The tagging writes each row as a record (see append_text, kCellEnd,
// kRowEnd, kNumber), which this turns into sheet XML streamed into the zip
// in pieces of about a megabyte, so memory stays bounded for any input.
// Deflating is most of a workbook's cost: the pieces may go to the run's
// other workers (SideTasks) and are joined in order. Text cells refer to a table of
// shared strings: a tagged text repeats a few thousand values (parts of
// speech, lemmas, IDs), and a reference is a third of an inline cell's
// bytes, which is what deflating costs. The table is bounded too
// (kSharedStrings, kSharedBytes); values past it are inline strings. Column widths, which the XML gives
// before the rows, come from the header and the first rows, held back
// until there are kWidthRows of them.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/atomic_file.h"
#include "write/side_tasks.h"
#include "write/zip_writer.h"

namespace sorvika {

class WorkbookWriter {
 public:
  // A record: the cells, each ended by kCellEnd, then kRowEnd. A number
  // cell starts with kNumber and holds digits; any other cell is text as
  // append_text leaves it. None of these bytes is left in such text.
  static constexpr char kCellEnd = '\x1F';
  static constexpr char kRowEnd = '\x1E';
  static constexpr char kNumber = '\x1D';
  static constexpr std::uint64_t kSheetRows = 1048576;
  static constexpr std::size_t kSheetColumns = 16384;  // A to XFD
  // The most characters (UTF-16 units) a cell holds.
  static constexpr std::size_t kCellCharacters = 32767;
  static constexpr std::size_t kWidthRows = 1000;
  static constexpr std::size_t kSharedStrings = 1 << 16;
  static constexpr std::size_t kSharedBytes = 4 << 20;

  // Appends `text` as an XML text node has it: & < > as entities, control
  // characters (which XML cannot hold) and any text that looks like such
  // an escape as spreadsheets write them (_x000D_, _x005F_).
  static void append_text(std::string& out, std::string_view text);

  // Starts the workbook (a temporary file beside `target`) with these
  // column names. With `side`, the sheets' pieces are deflated by the
  // run's workers, joined in order: the bytes are the same either way.
  // Throws OutputError.
  WorkbookWriter(std::filesystem::path target, const std::vector<std::string>& header,
                 SideTasks* side = nullptr);
  ~WorkbookWriter();
  WorkbookWriter(const WorkbookWriter&) = delete;
  WorkbookWriter& operator=(const WorkbookWriter&) = delete;

  // Whole or partial records, in order.
  void write(std::string_view records);

  // Ends the last sheet, writes the workbook's other parts and puts it in
  // place. Throws OutputError.
  void commit();

 private:
  void row(std::string_view record);
  void measure(std::string_view record);
  void start_sheet();
  void end_sheet();
  void emit(std::string_view record, bool header);
  void flush_sheet(bool always);
  // Hands the XML held to be deflated as the sheet's next piece.
  void send_piece();
  // Joins the deflated pieces in order: all of them, or those done while
  // no more than a few wait.
  void drain(bool all);
  // Where `bytes` more of the sheet's XML go (sending what is held first
  // when they would not fit); put_xml copies text there.
  char* room(std::size_t bytes);
  void put_xml(std::string_view text);

  AtomicFile file_;
  ZipWriter zip_;
  std::vector<std::string> header_;   // escaped
  std::vector<std::string> letters_;  // A, B, ... per column
  std::size_t row_markup_ = 0;        // the most XML a row adds to its cells' bytes
  std::vector<std::size_t> widths_;
  std::string pending_;  // a record not yet ended
  std::string held_;     // the first rows, until the widths are known
  std::size_t held_rows_ = 0;
  bool widths_known_ = false;
  bool sheet_open_ = false;
  std::vector<std::uint64_t> sheet_lengths_;  // rows of each sheet
  std::uint64_t rows_ = 0;  // in the open sheet, the header included
  std::string xml_;         // the open sheet's XML not yet sent: its first xml_used_ bytes
  std::size_t xml_used_ = 0;
  std::uint64_t sheet_bytes_ = 0;  // the open sheet's XML sent
  struct Piece;
  SideTasks* side_;
  std::deque<std::shared_ptr<Piece>> pieces_;  // sent, not yet joined
  std::string tail_;                 // the sheet's last 32 KB sent
  std::vector<std::string> spare_;   // buffers of pieces joined

  // The shared strings (escaped), in index order: their bytes one after
  // another in arena_, each one's offset and length in spans_. An
  // open-addressing table over them: each slot the value's hash in its
  // high half and its index + 1 in the low half, 0 when free; kept at most
  // half full.
  std::string arena_;
  std::vector<std::uint64_t> spans_;
  std::vector<std::uint64_t> slots_;
  std::uint64_t shared_uses_ = 0;
  std::string_view shared_value(std::size_t index) const {
    return std::string_view(arena_).substr(spans_[index] >> 32, spans_[index] & 0xFFFFFFFF);
  }
  // Each column's shared value in the row above, -1 when it had none.
  std::vector<std::pair<std::string, std::int64_t>> above_;
  // The index of `cell` among the shared strings, added if there is room;
  // -1 when the table is full.
  std::int64_t shared_index(std::string_view cell);
};

}  // namespace sorvika
