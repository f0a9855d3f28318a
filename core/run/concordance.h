// A concordance (key word in context): every place where consecutive words
// of a line hold a pattern's conditions in order, with the text around it
// as the line stands, from the same analysis a tagging run makes.
// Memory grows with the matches kept, never with the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/tag_run.h"
#include "run/word_condition.h"
#include "tag/mecab_model.h"
#include "write/table_file.h"

namespace sorvika {

inline constexpr std::size_t kDefaultContextWords = 10;

struct FindOptions {
  std::vector<WordCondition> pattern;  // one per consecutive word
  std::size_t context = kDefaultContextWords;  // words each side, at most
  // Columns after right: each the matched words' values joined by a space.
  std::vector<Column> columns;
};

struct Hit {
  std::size_t file = 0;    // the task's index
  std::uint64_t line = 0;  // counted from 1
  std::size_t offset = 0;  // of the match, in bytes into the trimmed line
  std::string left;   // the text of up to `context` words before the match
  std::string match;  // the text of the matched words
  std::string right;  // the text of up to `context` words after it
  // The surfaces of the context words, nearest the match first (left) and
  // in order (right): what the left and right sorts compare.
  std::vector<std::string> left_words;
  std::vector<std::string> right_words;
  std::vector<std::string> tags;  // one per FindOptions::columns
  std::uint64_t word = 0;  // the match's first word, counted from 0 in its file
};

struct Concordance {
  std::vector<std::string> columns;  // the tags' column names
  std::vector<std::string> files;  // each task's input, as messages name it
  std::vector<std::uint64_t> file_words;  // each task's words (0 for one not finished)
  std::vector<Hit> hits;           // in text order: file, line, position
};

struct FindResult {
  Concordance concordance;  // of the files finished (all, unless stopped)
  RunResult run;
  // A line for each word of the pattern that picked no word at all (see
  // unpicked_notes); the matches are as they are.
  std::vector<std::string> unpicked;
};

enum class HitOrder { text, left, right };

// "text", "left" or "right"; nothing for anything else.
std::optional<HitOrder> parse_hit_order(std::string_view text);

// Finds the pattern in every task's input (outputs are not used), as
// count_words runs: the same errors, stop and keep_going.
FindResult find_words(const MecabModel& model, const std::vector<TagTask>& tasks,
                      const FindOptions& find, const RunOptions& options = {});

// Sorts hits: text keeps file, line and position order; left by the
// context words nearest the match going leftwards, right by the words
// after it, each word in code-point order, ties in text order.
void sort_hits(std::vector<Hit>& hits, HitOrder order);

// The table: file,line,left,match,right and the tags' columns; `line` a
// number.
Table concordance_table(const Concordance& concordance);

// A dispersion plot as SVG: one strip per input file, its name on the left
// and its number of hits on the right, and one tick per hit at its word's
// position ÷ the file's words.
std::string dispersion_svg(const Concordance& concordance);

}  // namespace sorvika
