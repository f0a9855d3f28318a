// A block's matches written compactly as they are found, and read back as
// Hits when their file's turn comes: each line with matches once (the
// stretch that their texts cover), each matched word's tag values once a
// block, and per match where its parts lie in that stretch. A match then
// takes some ten bytes, not its text's hundred or more, in memory and in a
// scratch file alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "study/gram_counts.h"
#include "study/hit.h"
#include "tag/columns.h"

namespace sorvika {

// A word of a line with matches, as the writer needs it.
struct BatchWord {
  std::size_t offset = 0;  // in the trimmed line
  std::size_t length = 0;
  bool unknown = false;
  // Its values of the tag columns, each ended by \x1F (those not from the
  // features are worked out from the word), kept while the block is
  // analysed.
  std::string_view tags;
};

class HitBatchWriter {
 public:
  // `pattern_words`: the words of a match; `context`: words each side.
  HitBatchWriter(std::size_t pattern_words, std::size_t context, bool context_words);

  // A match of the next line starts at its word `i` (ascending).
  void match_at(std::size_t i) { starts_.push_back(i); }
  // That line: `number`, trimmed, its words and the block's words before
  // it.
  void add_line(std::uint64_t number, std::string_view line, const std::vector<BatchWord>& words,
                std::uint64_t words_before);
  std::uint64_t hits() const { return hits_; }
  // The batch's bytes; the writer starts afresh.
  std::string take();

 private:
  std::size_t k_, context_;
  bool context_words_;
  std::vector<std::size_t> starts_;  // of the next line's matches
  // The words' tag values written, by their address (its two halves):
  // an entry's number is its place in tags_.
  GramCounts tag_index_{2};
  std::string tags_;   // the words' tag values, each a length and the bytes
  std::string lines_;  // the lines, each with its matches
  std::uint32_t lines_count_ = 0;
  std::uint64_t hits_ = 0;
  std::uint64_t last_line_ = 0;
};

// Calls `take` with each match of `batch` in order, as a Hit of task
// `file` whose word counts from `word_base`; `columns` are the tags'.
void for_each_batch_hit(std::string_view batch, std::size_t file, std::uint64_t word_base,
                        const std::vector<Column>& columns, bool context_words,
                        std::size_t pattern_words, const std::function<void(Hit&)>& take);

}  // namespace sorvika
