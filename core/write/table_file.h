// A table of results that is not a tagging output (word counts, concordance
// lines): written as the table layout writes its CSV (UTF-8 with a
// byte-order mark, CR LF, RFC 4180 quoting, a header row), or as a
// workbook when the file's name ends in ".xlsx".
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <stop_token>
#include <string_view>
#include <vector>

namespace sorvika {

class AtomicFile;
class WorkbookWriter;

struct Table {
  std::vector<std::string> header;
  // Per column: true for a column of whole numbers, which a workbook holds
  // as numbers; every other cell is text as it stands.
  std::vector<bool> numeric;
  std::vector<std::vector<std::string>> rows;  // each as long as the header
};

// The CSV bytes of `table`; with `bom` false, without the byte-order mark
// (standard output).
std::string table_csv(const Table& table, bool bom = true);

// A number with `decimals` digits after the point, correctly rounded, as
// the tables write their measures.
std::string fixed_decimals(double value, int decimals);

// True when `path` names a workbook: its name ends in ".xlsx", in any case.
bool names_workbook(const std::filesystem::path& path);

// Writes `table` to `target` as outputs are written: a temporary file
// beside it renamed into place, so it appears whole or not at all. A
// workbook when names_workbook(target), else CSV. Throws OutputError, and
// Stopped when `stop` is asked for before the file is in place, which then
// leaves the earlier file and no temporary one. (See save_table, which also
// refuses to write over an input.) Returns how many cells a workbook cut
// to the 32,767 characters a cell holds, each then ending in "…" (CSV
// keeps every cell whole).
std::size_t write_table(const Table& table, const std::filesystem::path& target,
                        std::stop_token stop = {});

// A table written as its rows come, with write_table's bytes: to a file
// (a temporary one beside it until commit(), as write_table has it) or,
// as CSV without the byte-order mark, to a stream such as standard output.
class TableWriter {
 public:
  // `kinds` gives the header and the numeric columns; its rows are not
  // written. Throws OutputError.
  TableWriter(const std::filesystem::path& target, const Table& kinds);
  TableWriter(std::FILE* stream, const Table& kinds);
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Throws OutputError.
  void row(const std::vector<std::string>& cells);
  void row(const std::vector<std::string_view>& cells);
  // Puts the file in place (or flushes the stream). Returns the cells a
  // workbook cut (see write_table). Throws OutputError.
  std::size_t commit();

 private:
  template <typename Cells>
  void add_row(const Cells& cells);
  void flush();

  std::vector<bool> numeric_;
  std::unique_ptr<AtomicFile> file_;
  std::unique_ptr<WorkbookWriter> workbook_;
  std::FILE* stream_ = nullptr;
  std::string pending_;
  std::size_t cut_cells_ = 0;
};

// `table` with its rows `order` (indices into its rows), in that order.
Table rows_in_order(Table table, const std::vector<std::size_t>& order);

// "3 cells longer than a workbook's cell holds were cut, ending in …; CSV
// keeps them whole." ("" for none.)
std::string cut_cells_note(std::size_t cut);

// Reads a CSV table as table_csv writes it (with or without the byte-order
// mark, lines ended by CR LF or LF); every cell is text. Throws InputError
// naming the file and the line for a file that cannot be read or is not
// such a table.
Table read_table_csv(const std::filesystem::path& file);

}  // namespace sorvika
