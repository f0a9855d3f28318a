#include "study/concordance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "errors.h"
#include "read/utf8.h"
#include "fs/paths.h"
#include "read/text_reader.h"
#include "fs/scratch_file.h"
#include "study/hit_batch.h"
#include "study/recent_features.h"
#include "run/run_scheduler.h"
#include "tag/feature_fields.h"

namespace sorvika {

namespace {

// A block's hits as a batch (see hit_batch.h): those of a query that picks
// every word take a few bytes a word, not a Hit's kilobyte.
struct FoundBlock final : BlockResult {
  std::string hits;
  std::uint64_t hit_count = 0;
  std::uint64_t words = 0;  // the block's words, of which hits count theirs
  ConditionUse pattern;  // what the pattern's words picked, each on its own
};

struct LineWord {
  std::size_t offset = 0;  // in the trimmed line
  std::size_t length = 0;
  std::uint64_t bits = 0;  // the pattern's conditions its features hold
  bool unknown = false;    // the dictionary does not know it
  const std::string* entry = nullptr;  // its cached bits and tag values
};

// What a feature string says of the pattern: the bits of its
// conditions' feature parts, and the bare ones that its part of speech
// matches. (An entry's head; the tag columns' values follow it.)
struct PatternHead {
  std::uint64_t bits = 0;
  std::uint64_t pos = 0;
};

// Collects a line's words with what their features hold of the pattern.
class LineSink final : public WordSink {
 public:
  LineSink(const ConditionSet& pattern, const std::vector<Column>& tags,
           RecentFeatures<PatternHead>& recent)
      : pattern_(pattern), tags_(tags), recent_(recent) {}

  void word(std::string_view surface, const char* feature, std::size_t offset,
            bool unknown) override {
    const auto& known = recent_.look_up(feature, [&](std::string& entry) {
      const std::vector<std::string> fields = feature_fields(feature);
      const PatternHead head{pattern_.feature_bits(fields), pattern_.bare_pos_bits(fields)};
      entry.assign(sizeof head, '\0');
      std::memcpy(entry.data(), &head, sizeof head);
      // Then the tag columns' values, each ended by \x1F.
      for (const Column& column : tags_) {
        entry += column_value(column, fields);
        entry += '\x1F';
      }
    });
    use.bare_pos |= known.head.pos;
    // Offsets, not the surface: it points into a piece, which the next
    // piece of a long line overwrites.
    words.push_back({offset, surface.size(), known.head.bits, unknown, known.entry});
  }

  std::vector<LineWord> words;
  std::vector<BatchWord> batch_words;  // the words again, for a line with matches
  ConditionUse use;  // bare_pos only: picked is the finder's

 private:
  const ConditionSet& pattern_;
  const std::vector<Column>& tags_;
  RecentFeatures<PatternHead>& recent_;
};

// What comes before each of a file's batches, held or spilled: its size,
// and the file's words before its block.
struct BatchHead {
  std::uint64_t bytes = 0;
  std::uint64_t word_base = 0;
};

BatchHead batch_head(const char* at) {
  BatchHead head;
  std::memcpy(&head, at, sizeof head);
  return head;
}

std::string_view surface(std::string_view line, const LineWord& word) {
  return line.substr(word.offset, word.length);
}

class FindWork final : public FileWork {
 public:
  FindWork(const std::vector<TagTask>& tasks, const FindOptions& find, int surface_lemma)
      : tasks_(tasks),
        find_(find),
        pattern_(find.pattern),
        surface_lemma_(surface_lemma) {
    cache_key_ = "find";
    for (const WordCondition& condition : find.pattern) cache_key_ += "\x1E" + condition.text;
    for (const Column& column : find.columns) cache_key_ += "\x1F" + column.name;
  }

  std::unique_ptr<FileConsumer> open(std::size_t index, SideTasks& side) override;
  ReadFor purpose() const override { return ReadFor::searching; }

  std::unique_ptr<BlockResult> analyse(std::size_t index, LineTagger& tagger,
                                       const TextBlock& block) override {
    auto result = std::make_unique<FoundBlock>();
    LineSink sink(pattern_, find_.columns, recent_.of(&tagger, tagger.feature_cache(cache_key_)));
    HitBatchWriter batch(pattern_.size(), find_.context, find_.context_words);
    const std::uint64_t every =
        pattern_.size() >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << pattern_.size()) - 1;
    std::uint64_t number = block.first_line;
    for_each_raw_line(block.text, [&](std::string_view raw) {
      sink.words.clear();
      const std::string_view line =
          line_words(tagger, raw, number, tasks_[index], sink, surface_lemma_);
      // Word positions within the block; the consumer makes them the file's.
      find_in_line(number, line, sink, result->words, batch);
      result->words += sink.words.size();
      // Until each of the pattern's words has picked one.
      for (std::size_t w = 0; w < sink.words.size() && result->pattern.picked != every; ++w) {
        const LineWord& word = sink.words[w];
        result->pattern.picked |=
            pattern_.all_held(word.bits, surface(line, word), number, word.unknown);
      }
      ++number;
    });
    result->pattern.bare_pos |= sink.use.bare_pos;
    result->hit_count = batch.hits();
    result->hits = batch.take();
    return result;
  }

  // A finished file, in list order (the scheduler commits one at a time):
  // its hits go to the sink and the first `keep` into the result.
  void add_file(std::size_t index, ScratchFile* spilled, std::string_view held,
                const ConditionUse& use, std::uint64_t words, std::uint64_t hits) {
    std::lock_guard lock(mutex_);
    if (find_.sink != nullptr) find_.sink->start_file(index, words);
    const auto take = [&](const Hit& hit) {
      if (find_.sink != nullptr) find_.sink->hit(hit);
      if (kept_.size() < find_.keep) kept_.push_back(hit);
    };
    const auto each_batch = [&](std::string_view batches) {
      for (std::size_t at = 0; at < batches.size();) {
        const BatchHead head = batch_head(batches.data() + at);
        for_each_batch_hit(batches.substr(at + sizeof head, head.bytes), index, head.word_base,
                           find_.columns, find_.context_words, pattern_.size(), take);
        at += sizeof head + head.bytes;
      }
    };
    if (spilled != nullptr) {
      // A batch at a time, as they were added.
      std::string batch;
      for (std::uint64_t at = 0; at < spilled->size();) {
        char head[sizeof(BatchHead)];
        spilled->read(at, head, sizeof head);
        batch.resize(sizeof head + batch_head(head).bytes);
        spilled->read(at, batch.data(), batch.size());
        each_batch(batch);
        at += batch.size();
      }
    }
    each_batch(held);
    use_.add(use);
    file_words_[index] = words;
    total_hits_ += hits;
  }

  Concordance concordance() {
    Concordance result;
    for (const Column& column : find_.columns) result.columns.push_back(column.name);
    result.files = file_names(tasks_);
    result.file_words = file_words_;
    result.hits = std::move(kept_);
    result.total_hits = total_hits_;
    return result;
  }

 private:
  // Every start at which the pattern holds for consecutive words; matches
  // may overlap, as each start is a use of its first word.
  void find_in_line(std::uint64_t number, std::string_view line, LineSink& sink,
                    std::uint64_t words_before, HitBatchWriter& batch) const {
    const std::vector<LineWord>& words = sink.words;
    const std::size_t k = pattern_.size();
    if (words.size() < k) return;
    bool any = false;
    for (std::size_t i = 0; i + k <= words.size(); ++i) {
      bool all = true;
      for (std::size_t j = 0; j < k && all; ++j) {
        all = pattern_.holds(j, words[i + j].bits, surface(line, words[i + j]), number,
                             words[i + j].unknown);
      }
      if (!all) continue;
      batch.match_at(i);
      any = true;
    }
    if (!any) return;
    std::vector<BatchWord>& batch_words = sink.batch_words;
    batch_words.clear();
    for (const LineWord& word : words) {
      // The tag values after the entry's bits.
      batch_words.push_back({word.offset, word.length, word.unknown,
                             std::string_view(*word.entry).substr(sizeof(PatternHead))});
    }
    batch.add_line(number, line, batch_words, words_before);
  }

  const std::vector<TagTask>& tasks_;
  const FindOptions& find_;
  const ConditionSet pattern_;
  const int surface_lemma_;  // an unknown word's lemma is its surface
  std::string cache_key_;
  RecentByTagger<PatternHead> recent_;
  std::mutex mutex_;
  std::vector<Hit> kept_;
  std::uint64_t total_hits_ = 0;
  std::vector<std::uint64_t> file_words_ = std::vector<std::uint64_t>(tasks_.size(), 0);

 public:
  ConditionUse use_;  // of the files finished
};

// A file's hits, held in memory up to kHeldBytes and on disk past it.
class FindConsumer final : public FileConsumer {
 public:
  static constexpr std::size_t kHeldBytes = std::size_t{1} << 20;

  FindConsumer(FindWork& work, std::size_t index) : work_(work), index_(index) {}
  void take(BlockResult& result) override {
    auto& found = static_cast<FoundBlock&>(result);
    use_.add(found.pattern);
    if (found.hit_count > 0) {
      const BatchHead head{found.hits.size(), words_};
      held_.append(reinterpret_cast<const char*>(&head), sizeof head);
      held_ += found.hits;
    }
    words_ += found.words;
    hits_ += found.hit_count;
    if (held_.size() >= kHeldBytes) {
      if (!spilled_) spilled_ = std::make_unique<ScratchFile>("the concordance");
      spilled_->append(held_);
      std::string().swap(held_);  // a file waiting for its turn holds little
    }
  }
  void finish() override {
    work_.add_file(index_, spilled_.get(), held_, use_, words_, hits_);
  }

 private:
  FindWork& work_;
  std::size_t index_;
  ConditionUse use_;
  std::uint64_t words_ = 0;  // of the blocks taken
  std::uint64_t hits_ = 0;
  std::string held_;  // batches, each after its BatchHead
  std::unique_ptr<ScratchFile> spilled_;
};

std::unique_ptr<FileConsumer> FindWork::open(std::size_t index, SideTasks& /*side*/) {
  return std::make_unique<FindConsumer>(*this, index);
}

}  // namespace

std::vector<std::string> file_names(const std::vector<TagTask>& tasks) {
  std::vector<std::string> names;
  for (const TagTask& task : tasks) names.push_back(replace_invalid_utf8(path_to_utf8(task.input)));
  return names;
}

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
  result.concordance = work.concordance();
  return result;
}

Table concordance_header(const std::vector<std::string>& columns) {
  Table table;
  table.header = {"file", "line", "left", "match", "right"};
  table.header.insert(table.header.end(), columns.begin(), columns.end());
  table.numeric.assign(table.header.size(), false);
  table.numeric[1] = true;
  return table;
}

namespace {

// A hit's row as views of `files` and `hit`, its line number's text kept
// in `number`: the one place that says the cells' order.
void cells_of(const std::vector<std::string>& files, const Hit& hit, std::string& number,
              std::vector<std::string_view>& cells) {
  number = std::to_string(hit.line);
  cells.assign({files[hit.file], number, hit.left, hit.match, hit.right});
  cells.insert(cells.end(), hit.tags.begin(), hit.tags.end());
}

}  // namespace

std::vector<std::string> concordance_row(const std::vector<std::string>& files, const Hit& hit) {
  std::string number;
  std::vector<std::string_view> cells;
  cells_of(files, hit, number, cells);
  return {cells.begin(), cells.end()};
}

void HitRows::write(const Hit& hit) {
  cells_of(files_, hit, number_, cells_);
  table_.row(cells_);
}

Table concordance_table(const Concordance& concordance) {
  Table table = concordance_header(concordance.columns);
  table.rows.reserve(concordance.hits.size());
  for (const Hit& hit : concordance.hits) {
    table.rows.push_back(concordance_row(concordance.files, hit));
  }
  return table;
}

}  // namespace sorvika

namespace sorvika {

namespace {

void append_xml_text(std::string& out, std::string_view text) {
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

std::string_view base_name_of(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {
constexpr int kName = 240, kCount = 80, kStrip = 28, kTop = 10;
constexpr std::uint32_t kPlot = 600;
}

DispersionPlot::DispersionPlot(std::vector<std::string> files)
    : files_(std::move(files)), strips_(files_.size()) {}

void DispersionPlot::start_file(std::size_t file, std::uint64_t words) {
  if (file < strips_.size()) strips_[file].words = words;
}

void DispersionPlot::hit(const Hit& hit) {
  if (hit.file >= strips_.size()) return;
  Strip& strip = strips_[hit.file];
  ++strip.hits;
  const double at =
      strip.words == 0 ? 0 : static_cast<double>(hit.word) / static_cast<double>(strip.words);
  const auto place = static_cast<std::uint32_t>(
      std::llround(std::min(at, 1.0) * static_cast<double>(kPlaces)));
  // Hits come in text order: a tick on the last one's place adds nothing.
  if (strip.ticks.empty() || strip.ticks.back() < place) strip.ticks.push_back(place);
}

std::string DispersionPlot::svg() const {
  const std::size_t files = files_.size();
  const int width = kName + static_cast<int>(kPlot) + kCount;
  const int height = kTop * 2 + kStrip * static_cast<int>(files);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  for (std::size_t i = 0; i < files; ++i) {
    const int y = kTop + kStrip * static_cast<int>(i);
    svg += "<g class=\"strip\">\n<text class=\"name\" x=\"8\" y=\"" + std::to_string(y + 18) + "\">";
    append_xml_text(svg, base_name_of(files_[i]));
    svg += "</text>\n<rect x=\"" + std::to_string(kName) + "\" y=\"" + std::to_string(y + 4) +
           "\" width=\"" + std::to_string(kPlot) + "\" height=\"20\" fill=\"#f4f4f4\" stroke=\"#999\"/>\n";
    for (const std::uint32_t place : strips_[i].ticks) {
      // kPlaces places across kPlot pixels: hundredths of a pixel.
      static_assert(kPlaces == 100 * kPlot);
      const std::uint32_t hundredths = 100 * kName + place;
      const std::string x = std::to_string(hundredths / 100) + "." +
                            (hundredths % 100 < 10 ? "0" : "") + std::to_string(hundredths % 100);
      svg += "<line class=\"hit\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + std::to_string(y + 4) +
             "\" y2=\"" + std::to_string(y + 24) + "\" stroke=\"#c00\"/>\n";
    }
    svg += "<text class=\"count\" x=\"" + std::to_string(kName + static_cast<int>(kPlot) + 8) + "\" y=\"" +
           std::to_string(y + 18) + "\">" + std::to_string(strips_[i].hits) + "</text>\n</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

std::string dispersion_svg(const Concordance& concordance) {
  DispersionPlot plot(concordance.files);
  for (std::size_t i = 0; i < concordance.file_words.size(); ++i) {
    plot.start_file(i, concordance.file_words[i]);
  }
  for (const Hit& hit : concordance.hits) plot.hit(hit);
  return plot.svg();
}

}  // namespace sorvika
