/*
 * Packs the matches of a block into a byte string and unpacks them into Hits. The caller announces
 * the match starts of a line, then add_line writes that line and its matches into one buffer and
 * newly met tag values into another; take() joins the two, tag values first, and resets the
 * writer. for_each_batch_hit reads the fields back in exactly the order they were written. The
 * batch does not record the words per match or whether context words are present, so both sides
 * must be given the same settings.
 */
#include "study/hit_batch.h"

#include <algorithm>

#include "study/record_bytes.h"
#include "study/word_condition.h"

namespace sorvika {

HitBatchWriter::HitBatchWriter(std::size_t pattern_words, std::size_t context,
                               bool context_words)
    : k_(pattern_words), context_(context), context_words_(context_words) {}

void HitBatchWriter::add_line(std::uint64_t number, std::string_view line,
                              const std::vector<BatchWord>& words, std::uint64_t words_before) {
  // A line without matches leaves no trace, not even in last_line_, so the stored line numbers are
  // steps between lines with matches.
  if (starts_.empty()) return;
  const std::vector<std::size_t>& starts = starts_;
  const std::size_t n = words.size();
  const auto end_of = [&](std::size_t w) { return words[w].offset + words[w].length; };
  // Where each match's text lies: left from its first context word, right
  // to its last (empty without one).
  const auto left_of = [&](std::size_t i) { return words[i - std::min(i, context_)].offset; };
  // Stops at the line's last word. With 10 words, 2 matched and a context of 3, a match at word 7
  // ends its right side at word 9; one at word 8 has no word after it, so its right end is its own
  // end and the right text is empty.
  const auto right_of = [&](std::size_t i) {
    const std::size_t right_end = std::min(n, i + k_ + context_);
    return right_end > i + k_ ? end_of(right_end - 1) : end_of(i + k_ - 1);
  };
  // Start from the widest wrong bounds so that the first match sets both. Overlapping contexts
  // then share one stretch instead of being stored once per match.
  std::size_t from = line.size(), to = 0;
  for (const std::size_t i : starts) {
    from = std::min(from, left_of(i));
    to = std::max(to, right_of(i));
  }
  // Steps are unsigned, so lines must come in ascending order within a batch. Matches and 3, 10
  // and 12 as line numbers are stored as 3, 7 and 2.
  put_number(lines_, number - last_line_);
  last_line_ = number;
  put_number(lines_, words_before);
  put_number(lines_, from);
  put_text(lines_, line.substr(from, to - from));
  put_number(lines_, starts.size());
  std::size_t last = 0;
  for (const std::size_t i : starts) {
    // Each part is stored as a distance from the one before. In "the cat sat down" with "sat"
    // matched and one context word, the stretch starts at 4 and the four numbers are 0, 4, 3 and
    // 5.
    const std::size_t left = left_of(i), start = words[i].offset, end = end_of(i + k_ - 1);
    put_number(lines_, i - last);
    last = i;
    put_number(lines_, left - from);
    put_number(lines_, start - left);
    put_number(lines_, end - start);
    put_number(lines_, right_of(i) - end);
    for (std::size_t w = i; w < i + k_; ++w) {
      // Relative to the match's start, unlike the context words below, which count from the start
      // of the stretch; the reader adds the same bases back.
      put_number(lines_, words[w].offset - start);
      put_number(lines_, words[w].length);
      lines_ += words[w].unknown ? '\1' : '\0';
      const auto address =
          static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(words[w].tags.data()));
      // The table's runs are made of 32-bit ids, so a 64-bit address goes in as a run of two.
      const std::uint32_t halves[2] = {static_cast<std::uint32_t>(address),
                                       static_cast<std::uint32_t>(address >> 32)};
      // Taken before the add: an index equal to the old size means a new entry, whose text is then
      // appended, keeping entry numbers and places in tags_ in step. Words sharing an address
      // share one text, so the views must stay put until take().
      const std::size_t known = tag_index_.size();
      const std::size_t index = tag_index_.add(halves);
      if (index == known) put_text(tags_, words[w].tags);
      put_number(lines_, index);
    }
    // The context's words, for the left and right sorts only: nearest
    // the match first on the left, in order on the right.
    if (context_words_) {
      const std::size_t first_left = i - std::min(i, context_);
      const std::size_t right_end = std::min(n, i + k_ + context_);
      put_number(lines_, i - first_left);
      for (std::size_t w = i; w > first_left; --w) {
        put_number(lines_, words[w - 1].offset - from);
        put_number(lines_, words[w - 1].length);
      }
      put_number(lines_, right_end - (i + k_));
      for (std::size_t w = i + k_; w < right_end; ++w) {
        put_number(lines_, words[w].offset - from);
        put_number(lines_, words[w].length);
      }
    }
  }
  ++lines_count_;
  hits_ += starts.size();
  starts_.clear();
}

std::string HitBatchWriter::take() {
  std::string out;
  put_number(out, tag_index_.size());
  out += tags_;
  put_number(out, lines_count_);
  out += lines_;
  // Addresses mean nothing once the block's words are gone, and entry numbers must restart at 0
  // along with the emptied tags_.
  tag_index_ = GramCounts(2);
  tags_.clear();
  lines_.clear();
  lines_count_ = 0;
  hits_ = 0;
  last_line_ = 0;
  return out;
}

void for_each_batch_hit(std::string_view batch, std::size_t file, std::uint64_t word_base,
                        const std::vector<Column>& columns, bool context_words,
                        std::size_t pattern_words, const std::function<void(Hit&)>& take) {
  RecordReader in(batch);
  // Each word's tag values, split.
  std::vector<std::vector<std::string_view>> tags(in.size());
  for (std::vector<std::string_view>& values : tags) {
    const std::string_view text = in.view();
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\x1F', at);
      // The views point into `batch`, which must outlive the call. An empty value still takes its
      // place, so positions keep matching the columns; the \x1F closing the last value ends the
      // loop.
      values.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }
  struct Matched {
    std::string_view surface;
    bool unknown;
    std::size_t tags;
  };
  std::vector<Matched> matched(pattern_words);
  // One Hit serves every match, so the callback must copy what it keeps. Its tags are sized only
  // here, and that size has to stay as it is.
  Hit hit;
  hit.file = file;
  hit.tags.resize(columns.size());
  std::uint64_t number = 0;
  for (std::size_t lines = in.size(); lines > 0; --lines) {
    number += in.number();
    const std::uint64_t words_before = in.number();
    const std::size_t from = in.size();
    const std::string_view text = in.view();
    std::size_t i = 0;
    for (std::size_t hits = in.size(); hits > 0; --hits) {
      i += in.size();
      const std::size_t left = in.size();
      const std::size_t start = left + in.size();
      const std::size_t end = start + in.size();
      const std::size_t right = end + in.size();
      hit.line = number;
      hit.word = word_base + words_before + i;
      hit.offset = from + start;
      hit.left.assign(text.substr(left, start - left));
      hit.match.assign(text.substr(start, end - start));
      hit.right.assign(text.substr(end, right - end));
      for (Matched& word : matched) {
        // Offset and length are read in separate statements because the order in which a call's
        // arguments are evaluated is not fixed.
        const std::size_t offset = start + in.size();
        word.surface = text.substr(offset, in.size());
        word.unknown = in.byte() != 0;
        word.tags = in.size();
      }
      for (std::size_t c = 0; c < columns.size(); ++c) {
        std::string& tag = hit.tags[c];
        tag.clear();
        const Column& column = columns[c];
        // These kinds are worked out again from the word and its line. The stored values are still
        // indexed by the position among all columns, so they need a place for these kinds too.
        const bool per_word = column.kind == ColumnKind::surface ||
                              column.kind == ColumnKind::line ||
                              column.kind == ColumnKind::unknown;
        for (std::size_t w = 0; w < matched.size(); ++w) {
          if (w > 0) tag += ' ';
          if (per_word) {
            tag += word_value(column, matched[w].surface, number, {}, matched[w].unknown);
          } else {
            tag += tags[matched[w].tags][c];
          }
        }
      }
      hit.left_words.clear();
      hit.right_words.clear();
      if (context_words) {
        for (auto* words : {&hit.left_words, &hit.right_words}) {
          words->resize(in.size());
          for (std::string& word : *words) {
            const std::size_t offset = in.size();
            word.assign(text.substr(offset, in.size()));
          }
        }
      }
      take(hit);
    }
  }
}

}  // namespace sorvika
