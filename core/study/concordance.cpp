#include "study/concordance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "errors.h"
#include "read/utf8.h"
#include "fs/paths.h"
#include "read/text_reader.h"
#include "study/hit_spool.h"
#include "run/run_scheduler.h"
#include "tag/feature_fields.h"

namespace sorvika {

namespace {

// Hits as records (see hit_spool.h): a block's hits of a query that picks
// every word take a few bytes per word, not a Hit's kilobyte.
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
  const char* feature = nullptr;  // valid while the block is analysed
  const std::string* entry = nullptr;  // its cached bits and tag values
};

// Collects a line's words with what their features hold of the pattern.
class LineSink final : public WordSink {
 public:
  LineSink(const ConditionSet& pattern, const std::vector<Column>& tags,
           std::unordered_map<const char*, std::string>& cache)
      : pattern_(pattern), tags_(tags), cache_(cache) {}

  void word(std::string_view surface, const char* feature, std::size_t offset,
            bool unknown) override {
    auto [it, added] = cache_.try_emplace(feature);
    if (added) {
      const std::vector<std::string> fields = feature_fields(feature);
      const std::uint64_t bits = pattern_.feature_bits(fields);
      const std::uint64_t pos = pattern_.bare_pos_bits(fields);
      it->second.assign(2 * sizeof bits, '\0');
      std::memcpy(it->second.data(), &bits, sizeof bits);
      std::memcpy(it->second.data() + sizeof bits, &pos, sizeof pos);
      // Then the tag columns' values, each ended by \x1F.
      for (const Column& column : tags_) {
        it->second += column_value(column, fields);
        it->second += '\x1F';
      }
    }
    std::uint64_t bits = 0, pos = 0;
    std::memcpy(&bits, it->second.data(), sizeof bits);
    std::memcpy(&pos, it->second.data() + sizeof bits, sizeof pos);
    use.bare_pos |= pos;
    // Offsets, not the surface: it points into a piece, which the next
    // piece of a long line overwrites.
    words.push_back({offset, surface.size(), bits, unknown, feature, &it->second});
  }

  std::vector<LineWord> words;
  ConditionUse use;  // bare_pos only: picked is the finder's

 private:
  const ConditionSet& pattern_;
  const std::vector<Column>& tags_;
  std::unordered_map<const char*, std::string>& cache_;
};

std::string_view surface(std::string_view line, const LineWord& word) {
  return line.substr(word.offset, word.length);
}

std::string_view between(std::string_view line, std::size_t from, std::size_t to) {
  return line.substr(from, to - from);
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
    LineSink sink(pattern_, find_.columns, tagger.feature_cache(cache_key_));
    std::uint64_t number = block.first_line;
    for_each_raw_line(block.text, [&](std::string_view raw) {
      sink.words.clear();
      line_words(tagger, raw, number, tasks_[index], sink, surface_lemma_);
      const std::string_view line = trim_line(raw);
      // Word positions within the block; the consumer makes them the file's.
      find_in_line(index, number, line, sink.words, result->words, *result);
      result->words += sink.words.size();
      for (const LineWord& word : sink.words) {
        result->pattern.picked |=
            pattern_.all_held(word.bits, surface(line, word), number, word.unknown);
      }
      ++number;
    });
    result->pattern.bare_pos |= sink.use.bare_pos;
    return result;
  }

  // A finished file, in list order (the scheduler commits one at a time):
  // its hits go to the sink and the first `keep` into the result.
  void add_file(std::size_t index, HitSpool* spilled, std::string_view held,
                const ConditionUse& use, std::uint64_t words, std::uint64_t hits) {
    std::lock_guard lock(mutex_);
    if (find_.sink != nullptr) find_.sink->start_file(index, words);
    const auto take = [&](const Hit& hit) {
      if (find_.sink != nullptr) find_.sink->hit(hit);
      if (kept_.size() < find_.keep) kept_.push_back(hit);
    };
    if (spilled != nullptr) spilled->each(HitOrder::text, take);
    for_each_hit_record(held, take);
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
  void find_in_line(std::size_t file, std::uint64_t number, std::string_view line,
                    const std::vector<LineWord>& words, std::uint64_t words_before,
                    FoundBlock& found) const {
    const std::size_t k = pattern_.size();
    if (words.size() < k) return;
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
      const std::size_t first_left = i - std::min(i, find_.context);
      const std::size_t right_end = std::min(words.size(), i + k + find_.context);
      Hit& hit = hit_;
      hit.left_words.clear();
      hit.right_words.clear();
      hit.tags.clear();
      hit.file = file;
      hit.line = number;
      hit.offset = start;
      hit.word = words_before + i;
      hit.left = between(line, words[first_left].offset, start);
      hit.match = between(line, start, end);
      const LineWord& far_right = words[right_end - 1];
      hit.right = right_end > i + k
                      ? between(line, end, far_right.offset + far_right.length)
                      : std::string_view();
      // The context's words, for the left and right sorts only.
      if (find_.context_words) {
        for (std::size_t w = i; w > first_left; --w) {
          hit.left_words.emplace_back(surface(line, words[w - 1]));
        }
        for (std::size_t w = i + k; w < right_end; ++w) {
          hit.right_words.emplace_back(surface(line, words[w]));
        }
      }
      hit.tags.resize(find_.columns.size());
      for (std::size_t c = 0; c < find_.columns.size(); ++c) {
        std::string& tag = hit.tags[c];
        tag.clear();
        for (std::size_t w = i; w < i + k; ++w) {
          if (w > i) tag += ' ';
          append_tag(tag, c, surface(line, words[w]), number, words[w]);
        }
      }
      append_hit_record(found.hits, hit);
      ++found.hit_count;
    }
  }

  // A word's value in column `c`: a feature's values were worked out once
  // per feature string, with the pattern's bits; the rest from the word.
  void append_tag(std::string& out, std::size_t c, std::string_view word_surface,
                  std::uint64_t number, const LineWord& word) const {
    const Column& column = find_.columns[c];
    if (column.kind == ColumnKind::surface || column.kind == ColumnKind::line ||
        column.kind == ColumnKind::unknown) {
      out += word_value(column, word_surface, number, {}, word.unknown);
      return;
    }
    // The c-th value after the entry's bits.
    const std::string& entry = *word.entry;
    std::size_t from = 2 * sizeof(std::uint64_t);
    for (std::size_t skip = 0; skip < c; ++skip) from = entry.find('\x1F', from) + 1;
    out.append(entry, from, entry.find('\x1F', from) - from);
  }

  // One hit reused while a line's are made into records.
  static thread_local Hit hit_;

  const std::vector<TagTask>& tasks_;
  const FindOptions& find_;
  const ConditionSet pattern_;
  const int surface_lemma_;  // an unknown word's lemma is its surface
  std::string cache_key_;
  std::mutex mutex_;
  std::vector<Hit> kept_;
  std::uint64_t total_hits_ = 0;
  std::vector<std::uint64_t> file_words_ = std::vector<std::uint64_t>(tasks_.size(), 0);

 public:
  ConditionUse use_;  // of the files finished
};

thread_local Hit FindWork::hit_;

// A file's hits, held in memory up to kHeldBytes and on disk past it.
class FindConsumer final : public FileConsumer {
 public:
  static constexpr std::size_t kHeldBytes = std::size_t{1} << 20;

  FindConsumer(FindWork& work, std::size_t index) : work_(work), index_(index) {}
  void take(BlockResult& result) override {
    auto& found = static_cast<FoundBlock&>(result);
    use_.add(found.pattern);
    shift_hit_words(found.hits, words_);
    words_ += found.words;
    hits_ += found.hit_count;
    if (held_.empty()) {
      held_ = std::move(found.hits);
    } else {
      held_ += found.hits;
    }
    if (held_.size() >= kHeldBytes) {
      if (!spilled_) spilled_ = std::make_unique<HitSpool>();
      spilled_->add_records(held_, 0);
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
  std::string held_;
  std::unique_ptr<HitSpool> spilled_;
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

std::vector<std::string> concordance_row(const std::vector<std::string>& files, const Hit& hit) {
  std::vector<std::string> cells = {files[hit.file], std::to_string(hit.line), hit.left,
                                    hit.match, hit.right};
  cells.insert(cells.end(), hit.tags.begin(), hit.tags.end());
  return cells;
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
