// Frequency lists: how often each distinct value of the chosen columns
// occurs in a run's files, over all of them and, if asked, per file, from
// the same analysis a tagging run makes (pieces, own words, dictionary).
// Memory grows with the distinct values, never with the text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "run/tag_run.h"
#include "study/word_condition.h"
#include "tag/columns.h"
#include "tag/mecab_model.h"
#include "write/table_file.h"

namespace sorvika {

// Ends each value in a row's key: all of a row's values in one string, one
// hash and one comparison per word. The text is valid UTF-8 by the time it
// is analysed, so this byte is in no value; a NUL can be (a NUL in the text
// is a word of its own).
inline constexpr char kValueEnd = '\xFF';
// The values of such a key.
std::vector<std::string> values_of(std::string_view key);
// Column names as a column list writes them: "lemma,pos".
std::string join_columns_text(const std::vector<std::string>& names);

struct CountOptions {
  std::vector<Column> columns;         // what a row is (see count_columns)
  std::vector<WordCondition> skip;     // words left out: any that holds
  bool per_file = false;               // a count column per input file
  // per_million, range and dp after count (see count_table); counted per
  // file whether or not per_file shows it.
  bool stats = false;
  // Runs of this many consecutive words of one line are counted (1: words);
  // a run never crosses a line's end or a skipped word, and each column's
  // value is the words' values joined by a space.
  std::size_t ngram = 1;
};

struct CountRow {
  std::vector<std::string> values;  // one per column
  std::uint64_t count = 0;          // over all the files
  std::vector<std::uint64_t> per_file;  // one per file, when asked for
};

struct WordCounts {
  std::vector<std::string> columns;  // the columns' names
  // The per-file columns' names: each input's file name, or its path where
  // two inputs share a name. Empty without per_file.
  std::vector<std::string> files;
  // By count, highest first, then by the values in code-point order.
  std::vector<CountRow> rows;
  bool stats = false;            // the table has per_million, range and dp
  bool file_columns = true;      // the table shows `files` (else they serve stats)
};

struct CountResult {
  WordCounts counts;  // of the files finished (all, unless stopped)
  RunResult run;      // what the run did with each file
  // A line for each --skip condition that picked no word (see
  // unpicked_notes); the counts are as they are.
  std::vector<std::string> unpicked;
};

// The columns a count has unless told: lemma,pos, or surface for a
// dictionary whose field names are not known.
std::string default_count_columns(const std::vector<std::string>& field_names);

// Counts the words of every task's input (outputs are not used) with
// `options.jobs` workers, as run_tagging reads and analyses them. Throws
// InputError for an input given twice; a file that cannot be read or
// analysed ends the run with its error, unless options.keep_going (then it
// is in run.failed and counted nowhere). A stop leaves the files not
// finished out (run.stopped).
CountResult count_words(const MecabModel& model, const std::vector<TagTask>& tasks,
                        const CountOptions& count, const RunOptions& options = {});

// The statistics of a row, from the per-file counts: per_million, the
// count × 1,000,000 ÷ `words` (all words counted); range, the files the row
// occurs in; dp, Gries' deviation of proportions ½ Σᵢ |oᵢ/f − sᵢ|, where oᵢ
// is the row's count in file i, f its count, and sᵢ the share of `words`
// that file i holds (`file_words`).
struct RowStats {
  double per_million = 0;
  std::uint64_t range = 0;
  double dp = 0;
};
RowStats row_stats(const CountRow& row, std::uint64_t words,
                   const std::vector<std::uint64_t>& file_words);
// row_stats of every row of `counts`, from their own sums.
std::vector<RowStats> all_row_stats(const WordCounts& counts);

// Sorts rows as WordCounts has them.
void sort_counts(std::vector<CountRow>& rows);

// The table of `counts`: the columns, "count", with stats "per_million"
// (2 decimals), "range" and "dp" (4 decimals), then the per-file columns;
// count columns are numbers.
Table count_table(const WordCounts& counts);
// The same, its values moved into the table rather than copied.
Table count_table(WordCounts&& counts);

// Adds up count tables (as count_table writes them, read back with
// read_table_csv) made with the same columns into the table one run over
// all their files gives. Throws InputError naming the files for tables
// with other columns, a per-file column in two tables, per-file columns in
// some tables but not all, or a count that is not a number.
// With `stats`, the sum gets the statistics again (see count_table): the
// tables must then have per-file columns. Statistics columns in the tables
// are passed over.
WordCounts merge_count_tables(const std::vector<std::filesystem::path>& tables,
                              bool stats = false);

}  // namespace sorvika
