// A count table read back (sorvika-count --merge, --reference-table): its
// cells exactly as written, and the line of the first fault named.
#include "write/table_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"
#include "fs/paths.h"
#include "test_support.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

struct ReadCase {
  const char* what;
  std::string bytes;
  // Left empty for a refused case, where the throw skips the comparison.
  Rows rows;            // the header first, when read
  // Empty means the read must succeed; the text includes the line number and the final full stop.
  std::string refusal;  // else the message after the file's name
};

TEST(ReadTableCsv, CellsAsWrittenOrTheFirstFaultWithItsLine) {
  const ReadCase cases[] = {
      {"CR LF rows", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, ""},
      {"mark, LF, quotes and no last line end",
       test::kBom + "a,b\n\"x,\"\"y\"\"\",2", {{"a", "b"}, {"x,\"y\"", "2"}}, ""},
      {"spaces kept", " a ,b\r\n 1 ,\t2\r\n", {{" a ", "b"}, {" 1 ", "\t2"}}, ""},
      {"a quoted line end kept", "a\r\n\"l1\r\nl2\"\r\n", {{"a"}, {"l1\r\nl2"}}, ""},
      {"lone CR rows", "a,b\r1,2\r", {{"a", "b"}, {"1", "2"}}, ""},
      {"a short row", "a,b\r\n1\r\n", {}, "1 cells where the header has 2 on line 2."},
      {"an empty line", "a,b\r\n\r\n1,2\r\n", {}, "1 cells where the header has 2 on line 2."},
      {"a quote not closed", "a,b\r\n1,\"x\r\n", {}, "a quote not closed on line 3."},
      {"text after a quote", "a,b\r\n1,\"x\"y\r\n", {}, "text after a closing quote on line 2."},
      {"a quote inside", "a,b\r\n1,x\"y\r\n", {}, "a quote inside a cell that is not quoted on line 2."},
      {"after lone CR rows", "a,b\r1,2\r3\r", {}, "1 cells where the header has 2 on line 3."},
      {"after a quoted lone CR", "a,b\r\n\"x\ry\",2\r\n3\r\n", {},
       "1 cells where the header has 2 on line 3."},
      {"after a quoted LF", "a,b\r\n\"x\ny\",2\r\n3\r\n", {},
       "1 cells where the header has 2 on line 4."},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    // All cases share these checks, so a failure needs the case's name to be told apart.
    SCOPED_TRACE(c.what);
    const auto file = dir.write("t.csv", c.bytes);
    try {
      const sorvika::Table table = sorvika::read_table_csv(file);
      // Fails when a case that should be refused is read, and prints the refusal that was
      // expected.
      EXPECT_EQ(c.refusal, "") << "read";
      Rows rows = {table.header};
      rows.insert(rows.end(), table.rows.begin(), table.rows.end());
      EXPECT_EQ(rows, c.rows);
      // One flag for each header cell, all false even where the cells are digits such as "1".
      EXPECT_EQ(table.numeric, std::vector<bool>(table.header.size(), false));
    } catch (const sorvika::InputError& e) {
      EXPECT_EQ(e.what(), sorvika::in_quotes(sorvika::path_to_utf8(file)) +
                              " is not a table Sorvika wrote: " + c.refusal);
    }
  }
  // Only the mark and no header, which gets its own message without a line number.
  const auto empty = dir.write("e.csv", test::kBom);
  try {
    sorvika::read_table_csv(empty);
    // Without this, a read that throws nothing would pass unnoticed.
    ADD_FAILURE() << "an empty file read";
  } catch (const sorvika::InputError& e) {
    EXPECT_EQ(e.what(), sorvika::in_quotes(sorvika::path_to_utf8(empty)) +
                            " is empty: it holds no table.");
  }
}

}  // namespace
