/*
 * Searches the tasks' texts for runs of consecutive words that hold the pattern, then sorts the
 * hits and lays them out as a table or an SVG plot. find_words hands a FindWork to the scheduler,
 * whose workers turn blocks of text into FoundBlocks. A FindConsumer per file takes these in text
 * order, renumbers their hits from the file's start and, once the file is whole, stores them in
 * the FindWork under its mutex. Only after the run are the stored hits moved into one Concordance,
 * which the sorting and output functions use without the model.
 */
#include "run/concordance.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "errors.h"
#include "read/utf8.h"
#include "fs/paths.h"
#include "read/text_reader.h"
#include "run/run_scheduler.h"
#include "tag/feature_fields.h"

namespace sorvika {

namespace {

// Owns all it carries, because the scheduler frees the block's text before the consumer takes the
// result.
struct FoundBlock final : BlockResult {
  std::vector<Hit> hits;
  std::uint64_t words = 0;  // the block's words, of which hits count theirs
  ConditionUse pattern;  // what the pattern's words picked, each on its own
};

// The feature is kept beside its bits so that tags can be built later, for matched words alone.
struct LineWord {
  std::size_t offset = 0;  // in the trimmed line
  std::size_t length = 0;
  std::uint64_t bits = 0;  // the pattern's conditions its features hold
  bool unknown = false;    // the dictionary does not know it
  const char* feature = nullptr;  // valid while the block is analysed
};

// Collects a line's words with what their features hold of the pattern.
class LineSink final : public WordSink {
 public:
  LineSink(const ConditionSet& pattern,
           std::unordered_map<const char*, std::string>& cache)
      : pattern_(pattern), cache_(cache) {}

  void word(std::string_view surface, const char* feature, std::size_t offset,
            bool unknown) override {
    // Keyed by the feature's address, so its fields are split and tested once per entry in this
    // cache, however often the word recurs.
    auto [it, added] = cache_.try_emplace(feature);
    if (added) {
      const std::vector<std::string> fields = feature_fields(feature);
      const std::uint64_t bits = pattern_.feature_bits(fields);
      const std::uint64_t pos = pattern_.bare_pos_bits(fields);
      // One string packs two 64-bit masks: the condition bits in bytes 0 to 7, the bare_pos bits
      // in bytes 8 to 15. The reads below must keep the same layout.
      it->second.assign(2 * sizeof bits, '\0');
      std::memcpy(it->second.data(), &bits, sizeof bits);
      std::memcpy(it->second.data() + sizeof bits, &pos, sizeof pos);
    }
    std::uint64_t bits = 0, pos = 0;
    std::memcpy(&bits, it->second.data(), sizeof bits);
    std::memcpy(&pos, it->second.data() + sizeof bits, sizeof pos);
    use.bare_pos |= pos;
    // Offsets, not the surface: it points into a piece, which the next
    // piece of a long line overwrites.
    words.push_back({offset, surface.size(), bits, unknown, feature});
  }

  std::vector<LineWord> words;
  ConditionUse use;  // bare_pos only: picked is the finder's

 private:
  const ConditionSet& pattern_;
  std::unordered_map<const char*, std::string>& cache_;
};

std::string_view surface(std::string_view line, const LineWord& word) {
  return line.substr(word.offset, word.length);
}

std::string_view between(std::string_view line, std::size_t from, std::size_t to) {
  return line.substr(from, to - from);
}

// One object serves all workers. What analyse reads is fixed before the run; what files add at
// their end goes through add_file and its lock. The tasks and options are held by reference and
// must outlive it.
class FindWork final : public FileWork {
 public:
  FindWork(const std::vector<TagTask>& tasks, const FindOptions& find, int surface_lemma)
      : tasks_(tasks),
        find_(find),
        pattern_(find.pattern),
        surface_lemma_(surface_lemma),
        per_file_(tasks.size()) {
    // The cached bits mean conditions by their place in this pattern, so another pattern must get
    // another key. The separator keeps the conditions "a", "b" apart from a single "ab".
    cache_key_ = "find";
    for (const WordCondition& condition : find.pattern) cache_key_ += "\x1E" + condition.text;
  }

  std::unique_ptr<FileConsumer> open(std::size_t index, SideTasks& side) override;
  ReadFor purpose() const override { return ReadFor::searching; }

  // May run for several blocks of one file at once, so it writes only to its own result and knows
  // positions only from the block's start.
  std::unique_ptr<BlockResult> analyse(std::size_t index, LineTagger& tagger,
                                       const TextBlock& block) override {
    auto result = std::make_unique<FoundBlock>();
    LineSink sink(pattern_, tagger.feature_cache(cache_key_));
    std::uint64_t number = block.first_line;
    for_each_raw_line(block.text, [&](std::string_view raw) {
      sink.words.clear();
      line_words(tagger, raw, number, tasks_[index], sink, surface_lemma_);
      // The words' offsets count from the trimmed line, so every surface must be cut from this
      // view and not from raw.
      const std::string_view line = trim_line(raw);
      // Hits below this index belong to earlier lines and are already shifted; shifting them again
      // would move them too far. If the earlier lines held 5 words, a hit at word 2 of this line
      // becomes word 7.
      const std::size_t before = result->hits.size();
      find_in_line(index, number, line, sink.words, result->hits);
      // Word positions within the block; the consumer makes them the file's.
      for (std::size_t h = before; h < result->hits.size(); ++h) {
        result->hits[h].word += result->words;
      }
      result->words += sink.words.size();
      // Looks at words outside matches too, so a condition that picks words is not reported as
      // unpicked merely because the whole pattern never held.
      for (const LineWord& word : sink.words) {
        result->pattern.picked |=
            pattern_.all_held(word.bits, surface(line, word), number, word.unknown);
      }
      ++number;
    });
    // The sink's words are cleared for each line but its use is not, so this covers the whole
    // block.
    result->pattern.bare_pos |= sink.use.bare_pos;
    return result;
  }

  void add_file(std::size_t index, std::vector<Hit> hits, const ConditionUse& use,
                std::uint64_t words) {
    std::lock_guard lock(mutex_);
    use_.add(use);
    per_file_[index] = std::move(hits);
    file_words_[index] = words;
  }

  // To be called once, after the run, as it moves the hits out. The scheduler gives `written` in
  // ascending order, which is what puts the hits in file order.
  Concordance concordance(const std::vector<std::size_t>& written) {
    Concordance result;
    // Names are listed for every task, finished or not, so that a hit's file index fits this list
    // directly.
    for (const Column& column : find_.columns) result.columns.push_back(column.name);
    // A cell is text: a name that is not UTF-8 shows U+FFFD for its bad bytes.
    for (const TagTask& task : tasks_) {
      result.files.push_back(replace_invalid_utf8(path_to_utf8(task.input)));
    }
    result.file_words = file_words_;
    std::size_t total = 0;
    for (const std::size_t i : written) total += per_file_[i].size();
    result.hits.reserve(total);
    for (const std::size_t i : written) {
      for (Hit& hit : per_file_[i]) result.hits.push_back(std::move(hit));
      // Swapping with an empty vector gives each file's storage back at once, so the hits are not
      // held twice over.
      std::vector<Hit>().swap(per_file_[i]);
    }
    return result;
  }

 private:
  // Every start at which the pattern holds for consecutive words; matches
  // may overlap, as each start is a use of its first word.
  void find_in_line(std::size_t file, std::uint64_t number, std::string_view line,
                    const std::vector<LineWord>& words, std::vector<Hit>& hits) const {
    // At least 1, as find_words refuses an empty pattern; the last matched word below is found at
    // i + k - 1.
    const std::size_t k = pattern_.size();
    if (words.size() < k) return;
    // With 5 words and a pattern of 2, the starts tried are 0 to 3.
    for (std::size_t i = 0; i + k <= words.size(); ++i) {
      bool all = true;
      for (std::size_t j = 0; j < k && all; ++j) {
        all = pattern_.holds(j, words[i + j].bits, surface(line, words[i + j]), number,
                             words[i + j].unknown);
      }
      if (!all) continue;
      const std::size_t start = words[i].offset;
      const LineWord& last = words[i + k - 1];
      const std::size_t end = last.offset + last.length;
      // Taking the smaller value keeps the unsigned subtraction from wrapping: with a context of
      // 10, i = 3 gives 0 and i = 12 gives 2.
      const std::size_t first_left = i - std::min(i, find_.context);
      const std::size_t right_end = std::min(words.size(), i + k + find_.context);
      Hit hit;
      hit.file = file;
      hit.line = number;
      hit.offset = start;
      hit.word = i;  // in the line, for now
      // Left runs up to the match's first byte and right starts at its end, so the spacing next to
      // the match stays in them and the three parts join up as in the line. A match at the first
      // word leaves left empty.
      hit.left = between(line, words[first_left].offset, start);
      hit.match = between(line, start, end);
      const LineWord& far_right = words[right_end - 1];
      hit.right = right_end > i + k
                      ? between(line, end, far_right.offset + far_right.length)
                      : std::string_view();
      // w stays one above the word it takes, so the countdown can stop at word 0 without going
      // below zero.
      for (std::size_t w = i; w > first_left; --w) {
        hit.left_words.emplace_back(surface(line, words[w - 1]));
      }
      for (std::size_t w = i + k; w < right_end; ++w) {
        hit.right_words.emplace_back(surface(line, words[w]));
      }
      for (const Column& column : find_.columns) {
        std::string tag;
        // The cache holds only condition bits, so the fields are split again here, a cost paid for
        // matches alone.
        for (std::size_t w = i; w < i + k; ++w) {
          if (w > i) tag += ' ';
          tag += word_value(column, surface(line, words[w]), number,
                            feature_fields(words[w].feature), words[w].unknown);
        }
        hit.tags.push_back(std::move(tag));
      }
      hits.push_back(std::move(hit));
    }
  }

  const std::vector<TagTask>& tasks_;
  const FindOptions& find_;
  const ConditionSet pattern_;
  const int surface_lemma_;  // an unknown word's lemma is its surface
  std::string cache_key_;
  std::mutex mutex_;
  std::vector<std::vector<Hit>> per_file_;
  std::vector<std::uint64_t> file_words_ = std::vector<std::uint64_t>(tasks_.size(), 0);

 public:
  // find_words reads this without the lock, which holds because the workers have been joined by
  // then.
  ConditionUse use_;  // of the files finished
};

class FindConsumer final : public FileConsumer {
 public:
  FindConsumer(FindWork& work, std::size_t index) : work_(work), index_(index) {}
  // The cast relies on FindWork::analyse making nothing but FoundBlocks. Blocks must arrive in
  // text order, since words_ is the count of all words before this one: after a block of 100
  // words, a hit at 7 becomes 107.
  void take(BlockResult& result) override {
    auto& found = static_cast<FoundBlock&>(result);
    auto& block = found.hits;
    use_.add(found.pattern);
    for (Hit& hit : block) hit.word += words_;
    words_ += found.words;
    if (hits_.empty()) {
      hits_ = std::move(block);
    } else {
      hits_.insert(hits_.end(), std::make_move_iterator(block.begin()),
                   std::make_move_iterator(block.end()));
    }
  }
  // Reached only by a file taken to its end; one that is stopped or fails before that adds no
  // hits, and its word count stays 0.
  void finish() override { work_.add_file(index_, std::move(hits_), use_, words_); }

 private:
  FindWork& work_;
  std::size_t index_;
  ConditionUse use_;
  std::uint64_t words_ = 0;  // of the blocks taken
  std::vector<Hit> hits_;
};

// Defined down here because it needs FindConsumer complete, which in turn calls FindWork.
std::unique_ptr<FileConsumer> FindWork::open(std::size_t index, SideTasks& /*side*/) {
  return std::make_unique<FindConsumer>(*this, index);
}

}  // namespace

std::optional<HitOrder> parse_hit_order(std::string_view text) {
  if (text == "text") return HitOrder::text;
  if (text == "left") return HitOrder::left;
  if (text == "right") return HitOrder::right;
  return std::nullopt;
}

// The pattern and inputs are checked before any file is read. The notes and the concordance come
// after the run, as both draw on what the finished files stored.
FindResult find_words(const MecabModel& model, const std::vector<TagTask>& tasks,
                      const FindOptions& find, const RunOptions& options) {
  if (find.pattern.empty()) {
    throw ConditionError("The pattern is empty: give at least one word condition.");
  }
  check_inputs(tasks, "nothing was searched");
  FindWork work(tasks, find, lemma_field(model));
  FindResult result;
  result.run = schedule_files(model, tasks, work, options);
  result.unpicked = unpicked_notes(find.pattern, work.use_, "The pattern's word ");
  result.concordance = work.concordance(result.run.written);
  return result;
}

void sort_hits(std::vector<Hit>& hits, HitOrder order) {
  // Also settles ties in the other two orders, so hits with equal context come out the same
  // whatever order they came in.
  const auto text_order = [](const Hit& a, const Hit& b) {
    if (a.file != b.file) return a.file < b.file;
    if (a.line != b.line) return a.line < b.line;
    return a.offset < b.offset;
  };
  switch (order) {
    case HitOrder::text:
      std::stable_sort(hits.begin(), hits.end(), text_order);
      return;
    case HitOrder::left:
      std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        // Lists compare word by word from the one nearest the match: {"b", "z"} comes before {"c",
        // "a"}. A list that is the start of another comes first, so a hit without left context
        // leads.
        if (a.left_words != b.left_words) return a.left_words < b.left_words;
        return text_order(a, b);
      });
      return;
    case HitOrder::right:
      std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        if (a.right_words != b.right_words) return a.right_words < b.right_words;
        return text_order(a, b);
      });
      return;
  }
}

Table concordance_table(const Concordance& concordance) {
  Table table;
  table.header = {"file", "line", "left", "match", "right"};
  table.header.insert(table.header.end(), concordance.columns.begin(),
                      concordance.columns.end());
  // One flag per column, tags included; index 1 is "line". Each hit needs as many tags as there
  // are columns for its row to fit the header.
  table.numeric.assign(table.header.size(), false);
  table.numeric[1] = true;
  table.rows.reserve(concordance.hits.size());
  for (const Hit& hit : concordance.hits) {
    std::vector<std::string> cells = {concordance.files[hit.file], std::to_string(hit.line),
                                      hit.left, hit.match, hit.right};
    cells.insert(cells.end(), hit.tags.begin(), hit.tags.end());
    table.rows.push_back(std::move(cells));
  }
  return table;
}

}  // namespace sorvika

namespace sorvika {

namespace {

void append_xml_text(std::string& out, std::string_view text) {
  // Going byte by byte is fine for UTF-8: the bytes of a longer character are all 0x80 or above
  // and never equal one of these marks.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// Splits at either kind of slash, whatever the platform.
std::string_view base_name_of(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string dispersion_svg(const Concordance& concordance) {
  constexpr int kName = 240, kPlot = 600, kCount = 80, kStrip = 28, kTop = 10;
  const std::size_t files = concordance.files.size();
  // Hits are grouped by file first, so the plot does not depend on how they were sorted.
  std::vector<std::vector<std::uint64_t>> words(files);
  for (const Hit& hit : concordance.hits) {
    if (hit.file < files) words[hit.file].push_back(hit.word);
  }
  const int width = kName + kPlot + kCount;
  const int height = kTop * 2 + kStrip * static_cast<int>(files);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  for (std::size_t i = 0; i < files; ++i) {
    // Strip 2 starts at 10 + 2 * 28 = 66; its box and its ticks both span 70 to 90.
    const int y = kTop + kStrip * static_cast<int>(i);
    svg += "<g class=\"strip\">\n<text class=\"name\" x=\"8\" y=\"" + std::to_string(y + 18) + "\">";
    append_xml_text(svg, base_name_of(concordance.files[i]));
    svg += "</text>\n<rect x=\"" + std::to_string(kName) + "\" y=\"" + std::to_string(y + 4) +
           "\" width=\"" + std::to_string(kPlot) + "\" height=\"20\" fill=\"#f4f4f4\" stroke=\"#999\"/>\n";
    const std::uint64_t total =
        i < concordance.file_words.size() ? concordance.file_words[i] : 0;
    for (const std::uint64_t w : words[i]) {
      // A file without a word count puts its ticks at the left edge instead of dividing by zero.
      // Word 50 of 200 gives 0.25, so x is 240 + 150 = 390.
      const double at = total == 0 ? 0 : static_cast<double>(w) / static_cast<double>(total);
      const std::string x = fixed_decimals(kName + kPlot * at, 2);
      svg += "<line class=\"hit\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + std::to_string(y + 4) +
             "\" y2=\"" + std::to_string(y + 24) + "\" stroke=\"#c00\"/>\n";
    }
    svg += "<text class=\"count\" x=\"" + std::to_string(kName + kPlot + 8) + "\" y=\"" +
           std::to_string(y + 18) + "\">" + std::to_string(words[i].size()) + "</text>\n</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace sorvika
