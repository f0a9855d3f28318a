// CSV records as RFC 4180 has them, read by one tokenizer for both of the
// program's CSV readers: the words file, which says each bad row and reads
// on, and the count tables read back, which stop at the first fault.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvika {

// The first quoting fault of a record.
enum class CsvFault {
  none,
  unclosed_quote,     // a quoted cell still open at the end of the text
  text_after_quote,   // a closing quote followed by more than a separator
  quote_inside_cell,  // a quote in a cell that does not start with one
};

struct CsvRecord {
  std::vector<std::string> cells;  // the quotes undone
  std::size_t line = 0;  // the line it starts on, every line end counted
  CsvFault fault = CsvFault::none;
  std::size_t fault_at = 0;  // the byte where the fault was found
  std::size_t end = 0;  // the byte of the line end after it, or the text's size
};

// Spaces and tabs around an unquoted cell: kept, as tables have them, or
// trimmed, as a person typing a words file means them.
enum class CsvSpaces { kept, trimmed };

// Calls `on_record` with each record of `text` in order, which it may take
// the cells of. A record ends at a line end (LF, CR LF or a lone CR, as
// Excel for Mac ends rows) outside quotes; a quoted line end is kept in its
// cell. A faulty record is read on as its text stands: the cell keeps what
// follows a closing quote, up to the next separator.
void for_each_csv_record(std::string_view text, CsvSpaces spaces,
                         const std::function<void(CsvRecord&)>& on_record);

}  // namespace sorvika
