// A concordance (key word in context): every place where consecutive words
// of a line hold a pattern's conditions in order, with the text around it
// as the line stands, from the same analysis a tagging run makes.
// Memory grows with the matches kept (FindOptions::keep), never with the
// text: the rest go to a HitSink as their files are finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "study/hit.h"
#include "run/tag_run.h"
#include "study/word_condition.h"
#include "tag/mecab_model.h"
#include "write/table_file.h"

namespace sorvika {

inline constexpr std::size_t kDefaultContextWords = 10;

// Takes a run's hits as its files are finished: a file's words, then its
// hits in text order, files in list order. Called on one worker at a
// time; what it throws fails the file.
class HitSink {
 public:
  virtual ~HitSink() = default;
  virtual void start_file(std::size_t file, std::uint64_t words) = 0;
  virtual void hit(const Hit& hit) = 0;
};

struct FindOptions {
  std::vector<WordCondition> pattern;  // one per consecutive word
  std::size_t context = kDefaultContextWords;  // words each side, at most
  // Columns after right: each the matched words' values joined by a space.
  std::vector<Column> columns;
  // Where every hit goes as its file is finished (see HitSink), if
  // anywhere; the result then holds the first `keep` of them.
  HitSink* sink = nullptr;
  std::size_t keep = static_cast<std::size_t>(-1);
  // Whether hits carry their context's words (Hit::left_words and
  // right_words), which only the left and right sorts read.
  bool context_words = true;
};

struct Concordance {
  std::vector<std::string> columns;  // the tags' column names
  std::vector<std::string> files;  // each task's input, as messages name it
  std::vector<std::uint64_t> file_words;  // each task's words (0 for one not finished)
  std::vector<Hit> hits;  // in text order (file, line, position): the first FindOptions::keep
  std::uint64_t total_hits = 0;  // of the files finished, kept or not
};

struct FindResult {
  Concordance concordance;  // of the files finished (all, unless stopped)
  RunResult run;
  // A line for each word of the pattern that picked no word at all (see
  // unpicked_notes); the matches are as they are.
  std::vector<std::string> unpicked;
};

// Finds the pattern in every task's input (outputs are not used), as
// count_words runs: the same errors, stop and keep_going.
FindResult find_words(const MecabModel& model, const std::vector<TagTask>& tasks,
                      const FindOptions& find, const RunOptions& options = {});

// Each task's input as the table's file cells name it: a name that is
// not UTF-8 shows U+FFFD for its bad bytes.
std::vector<std::string> file_names(const std::vector<TagTask>& tasks);

// The table: file,line,left,match,right and the tags' columns; `line` a
// number.
Table concordance_table(const Concordance& concordance);
// Its header and its columns' kinds, and one hit's row, for a table
// written as the hits come.
Table concordance_header(const std::vector<std::string>& columns);
std::vector<std::string> concordance_row(const std::vector<std::string>& files, const Hit& hit);
// Writes hits to a table as they come, each row's cells taken from the
// hit where they lie, not copied into a row first.
class HitRows {
 public:
  HitRows(TableWriter& table, const std::vector<std::string>& files)
      : table_(table), files_(files) {}
  void write(const Hit& hit);

 private:
  TableWriter& table_;
  const std::vector<std::string>& files_;
  std::string number_;
  std::vector<std::string_view> cells_;
};

// The dispersion plot's strips as the hits come (a HitSink): a file's
// ticks that fall on one place are drawn once, so it holds at most a few
// thousand per file whatever the number of hits.
class DispersionPlot final : public HitSink {
 public:
  // A tick's place along its strip, in ten-thousandths of the strip's
  // length (its word's position ÷ the file's words).
  static constexpr std::uint32_t kPlaces = 60000;
  struct Strip {
    std::uint64_t words = 0;
    std::uint64_t hits = 0;
    std::vector<std::uint32_t> ticks;  // places 0..kPlaces, ascending, each once
  };

  explicit DispersionPlot(std::vector<std::string> files);
  void start_file(std::size_t file, std::uint64_t words) override;
  void hit(const Hit& hit) override;
  std::string svg() const;
  const std::vector<std::string>& files() const { return files_; }
  const std::vector<Strip>& strips() const { return strips_; }

 private:
  std::vector<std::string> files_;
  std::vector<Strip> strips_;
};

// A dispersion plot as SVG: one strip per input file, its name on the left
// and its number of hits on the right, and one tick per hit at its word's
// position ÷ the file's words.
std::string dispersion_svg(const Concordance& concordance);

}  // namespace sorvika
