/*
 * Counts, in one pass over the inputs, how often each word key occurs at all and how often within
 * reach of a node word, then scores the keys from those two counts. Workers analyse blocks into
 * tallies of their own; a file's consumer merges its blocks' tallies, and its finish adds the sum
 * to the run's total under a lock. Word ids come from one table shared by the whole run, so
 * tallies of different blocks can be added id by id. Scores are worked out only after the
 * scheduler has returned.
 */
#include "study/collocates.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "errors.h"
#include "read/text_reader.h"
#include "read/utf8.h"
#include "run/run_scheduler.h"
#include "study/gram_counts.h"
#include "study/word_counts.h"
#include "study/word_ids.h"
#include "study/word_keyer.h"

namespace sorvika {

namespace {

struct Tally {
  GramCounts total;      // f_c by key
  GramCounts in_window;  // O by key
  std::uint64_t words = 0, node = 0, positions = 0;
  ConditionUse skips;
  bool node_picked = false;
  void add(Tally&& more) {
    for (auto [into, from] : {std::pair{&total, &more.total}, {&in_window, &more.in_window}}) {
      if (into->empty()) {
        *into = std::move(*from);
      } else {
        into->add(*from);
      }
    }
    words += more.words;
    node += more.node;
    positions += more.positions;
    skips.add(more.skips);
    node_picked = node_picked || more.node_picked;
  }
};

struct TalliedBlock final : BlockResult {
  Tally tally;
};

struct LineWord {
  std::uint32_t id = 0;  // its key's
  bool node = false;
};

// The words of a line with their keys, skipped words left out.
class CollocateSink final : public WordSink {
 public:
  CollocateSink(const CollocateOptions& options, const ConditionSet& skip,
                const ConditionSet& node, WordKeyer& keyer, Tally& tally)
      : options_(options), skip_(skip), node_(node), keyer_(keyer), tally_(tally) {}

  void set_line(std::uint64_t line) { line_ = line; }

  void word(std::string_view surface, const char* feature, std::size_t /*offset*/,
            bool unknown) override {
    WordKeyer::Known& known = keyer_.look_up(feature);
    if (skip_.size() != 0) {
      tally_.skips.bare_pos |= known.head.skip_pos;
      const std::uint64_t held = skip_.all_held(known.head.skip_bits, surface, line_, unknown);
      tally_.skips.picked |= held;
      if (held != 0) return;  // a skipped word takes no place
    }
    // The node set holds a single condition, hence index 0. Skips are tested first, so a word that
    // matches both a skip and the node is no use of the node.
    const bool node = node_.holds(0, known.head.node_bits, surface, line_, unknown);
    words_.push_back({keyer_.id(known, surface, line_, unknown), node});
  }

  // The line's words are all in: its windows are tallied.
  void end_line() {
    const std::size_t n = words_.size();
    in_window_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      totals_.push_back(words_[i].id);
      if (!words_[i].node) continue;
      ++tally_.node;
      tally_.node_picked = true;
      // With left 2, right 1 and the node at i = 3 of 6 words, from = 1 and to = 5, so words 1, 2
      // and 4 are marked. The min keeps the unsigned subtraction from wrapping near the line's
      // start.
      const std::size_t from = i - std::min(i, options_.left);
      const std::size_t to = std::min(n, i + 1 + options_.right);
      for (std::size_t j = from; j < to; ++j) {
        // A node word is left out of its own window but may be marked by another node's. Marking
        // instead of counting makes a position that lies in two windows count once.
        if (j != i) in_window_[j] = 1;
      }
    }
    for (std::size_t j = 0; j < n; ++j) {
      if (!in_window_[j]) continue;
      ++tally_.positions;
      windowed_.push_back(words_[j].id);
    }
    tally_.words += n;
    words_.clear();
    // Testing totals_ is enough: windowed_ gains at most one id per word of a line, so it is never
    // the longer.
    if (totals_.size() >= kBatch) add_pending();
  }

  // Once the block is analysed.
  void finish() { add_pending(); }

 private:
  // Counted a batch at a time, which the tables look up faster.
  static constexpr std::size_t kBatch = 1024;
  void add_pending() {
    tally_.total.add_each(totals_.data(), totals_.size());
    tally_.in_window.add_each(windowed_.data(), windowed_.size());
    totals_.clear();
    windowed_.clear();
  }

  const CollocateOptions& options_;
  const ConditionSet& skip_;
  const ConditionSet& node_;
  WordKeyer& keyer_;
  Tally& tally_;
  std::uint64_t line_ = 0;
  std::vector<LineWord> words_;
  std::vector<char> in_window_;
  std::vector<std::uint32_t> totals_, windowed_;  // ids not yet counted
};

class CollocateWork;

class CollocateConsumer final : public FileConsumer {
 public:
  CollocateConsumer(CollocateWork& work) : work_(work) {}
  void take(BlockResult& result) override {
    tally_.add(std::move(static_cast<TalliedBlock&>(result).tally));
  }
  // Defined after CollocateWork, whose add_file it calls. Until it runs, the file's counts stay
  // out of the run's total.
  void finish() override;

 private:
  CollocateWork& work_;
  Tally tally_;
};

class CollocateWork final : public FileWork {
 public:
  CollocateWork(const std::vector<TagTask>& tasks, const CollocateOptions& options,
                int surface_lemma)
      : tasks_(tasks),
        options_(options),
        skip_(options.skip),
        node_({options.node}),
        surface_lemma_(surface_lemma) {
    // Cached entries hold condition bits, which mean something only for these very conditions, and
    // keys made from these columns, so the cache key spells both out. Different separators keep a
    // column, a skip and the node from being taken for one another.
    cache_key_ = "collocates";
    for (const Column& column : options.columns) cache_key_ += "\x1F" + column.name;
    for (const WordCondition& c : options.skip) cache_key_ += "\x1E" + c.text;
    cache_key_ += "\x1D" + options.node.text;
    cache_key_ += '\x1C';  // the entries hold the ids of this run's words
    cache_key_ += std::to_string(ids_.serial());
  }

  std::unique_ptr<FileConsumer> open(std::size_t, SideTasks&) override {
    return std::make_unique<CollocateConsumer>(*this);
  }
  ReadFor purpose() const override { return ReadFor::counting; }

  std::unique_ptr<BlockResult> analyse(std::size_t index, LineTagger& tagger,
                                       const TextBlock& block) override {
    auto result = std::make_unique<TalliedBlock>();
    WordKeyer keyer(options_.columns, skip_, node_, ids_,
                    recent_.of(&tagger, tagger.feature_cache(cache_key_)));
    CollocateSink sink(options_, skip_, node_, keyer, result->tally);
    std::uint64_t number = block.first_line;
    for_each_raw_line(block.text, [&](std::string_view line) {
      // word() reads the line number, so it is set before line_words sends the words. end_line
      // then clears them, so no window crosses a line break.
      sink.set_line(number);
      line_words(tagger, line, number, tasks_[index], sink, surface_lemma_);
      sink.end_line();
      ++number;
    });
    // Without this the ids still short of a full batch would never reach the tally.
    sink.finish();
    return result;
  }

  void add_file(Tally&& tally) {
    std::lock_guard lock(mutex_);
    total_.add(std::move(tally));
  }

  // Handed out without the lock, for use once schedule_files has returned.
  Tally& total() { return total_; }
  const WordIds& ids() const { return ids_; }

 private:
  const std::vector<TagTask>& tasks_;
  const CollocateOptions& options_;
  const ConditionSet skip_;
  const ConditionSet node_;
  const int surface_lemma_;
  WordIds ids_;
  std::string cache_key_;
  RecentByTagger<WordEntry> recent_;
  std::mutex mutex_;
  Tally total_;
};

void CollocateConsumer::finish() { work_.add_file(std::move(tally_)); }

// Oᵢⱼ·ln(Oᵢⱼ/Eᵢⱼ), 0 for an empty cell.
double ll_cell(double o, double e) { return o == 0 ? 0 : o * std::log(o / e); }

double measure(const CollocateRow& row, CollocateOrder order) {
  switch (order) {
    case CollocateOrder::mi: return row.mi;
    case CollocateOrder::t: return row.t;
    case CollocateOrder::logdice: return row.logdice;
    case CollocateOrder::count: return static_cast<double>(row.count);
    case CollocateOrder::ll: break;
  }
  return row.ll;
}

}  // namespace

bool parse_window(std::string_view text, std::size_t& left, std::size_t& right) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  std::size_t parts[2] = {};
  const std::string_view halves[2] = {text.substr(0, comma), text.substr(comma + 1)};
  for (int i = 0; i < 2; ++i) {
    const std::string_view part = halves[i];
    // At most four digits rules out overflow; a sign, a space or a second comma fails the digit
    // test, so "1,2,3" is refused on its second half.
    if (part.empty() || part.size() > 4 || part.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    for (const char c : part) parts[i] = parts[i] * 10 + static_cast<std::size_t>(c - '0');
    if (parts[i] > 1000) return false;
  }
  left = parts[0];
  right = parts[1];
  return true;
}

std::optional<CollocateOrder> parse_collocate_order(std::string_view text) {
  if (text == "ll") return CollocateOrder::ll;
  if (text == "mi") return CollocateOrder::mi;
  if (text == "t") return CollocateOrder::t;
  if (text == "logdice") return CollocateOrder::logdice;
  if (text == "count") return CollocateOrder::count;
  return std::nullopt;
}

void sort_collocates(std::vector<CollocateRow>& rows, CollocateOrder order) {
  std::sort(rows.begin(), rows.end(), [&](const CollocateRow& a, const CollocateRow& b) {
    const double x = measure(a, order), y = measure(b, order);
    // Equal scores are settled by the key, since std::sort promises no order among equals.
    if (x != y) return x > y;
    return a.values < b.values;  // byte order of UTF-8 is code-point order
  });
}

CollocateResult find_collocates(const MecabModel& model, const std::vector<TagTask>& tasks,
                                const CollocateOptions& options, const RunOptions& run) {
  // The same file given twice would double its counts.
  check_inputs(tasks, "nothing was counted");
  CollocateWork work(tasks, options, lemma_field(model));
  CollocateResult result;
  result.run = schedule_files(model, tasks, work, run);
  Tally& tally = work.total();
  Collocates& c = result.collocates;
  for (const Column& column : options.columns) c.columns.push_back(column.name);
  c.words = tally.words;
  c.node = tally.node;
  c.positions = tally.positions;
  const double n = static_cast<double>(c.words), r1 = static_cast<double>(c.positions);
  const double fn = static_cast<double>(c.node);
  // f_c by id: every key in a window is counted among all words too.
  std::vector<std::uint64_t> total(work.ids().size(), 0);
  // A gram here is a single word, so its first id is the whole key. An id handed out in a file
  // that never reached add_file adds nothing here.
  for (std::size_t k = 0; k < tally.total.size(); ++k) {
    total[tally.total.ids(k)[0]] = tally.total.count(k);
  }
  // Only keys seen in a window come up, so o, fc and n are at least 1 and the divisions below are
  // never reached for empty input.
  for (std::size_t k = 0; k < tally.in_window.size(); ++k) {
    const std::uint64_t o_count = tally.in_window.count(k);
    if (o_count < options.min_count) continue;
    const std::uint32_t id = tally.in_window.ids(k)[0];
    CollocateRow row;
    row.values = values_of(work.ids().key(id));
    row.count = o_count;
    row.total = total[id];
    const double o = static_cast<double>(row.count), fc = static_cast<double>(row.total);
    // For n = 1000, r1 = 100, fc = 20, fn = 12 and o = 8: e = 2, mi = log2(4) = 2, t = 6 / √8 ≈
    // 2.12 and logdice = 14 + log2(16 / 32) = 13.
    const double e = r1 * fc / n;
    row.mi = std::log2(o / e);
    row.t = (o - e) / std::sqrt(o);
    row.logdice = 14 + std::log2(2 * o / (fn + fc));
    // The same numbers give the cells 8, 92, 12 and 888, which add up to n, against 2, 98, 18 and
    // 882 expected. When every word has the key, fc = n makes e12 and e22 zero, but o12 and o22
    // are then zero too and ll_cell returns before dividing.
    const double o11 = o, o12 = r1 - o, o21 = fc - o, o22 = n - r1 - fc + o;
    const double e11 = r1 * fc / n, e12 = r1 * (n - fc) / n;
    const double e21 = (n - r1) * fc / n, e22 = (n - r1) * (n - fc) / n;
    row.ll = 2 * (ll_cell(o11, e11) + ll_cell(o12, e12) + ll_cell(o21, e21) + ll_cell(o22, e22));
    c.rows.push_back(std::move(row));
  }
  sort_collocates(c.rows, CollocateOrder::ll);
  result.unpicked = unpicked_notes(options.skip, tally.skips, "--skip ");
  ConditionUse node_use;
  // picked holds one bit per condition; the node is the only one in its list, so bit 0 stands for
  // it.
  node_use.picked = tally.node_picked ? 1 : 0;
  for (auto& note : unpicked_notes({options.node}, node_use, "The node ")) {
    result.unpicked.push_back(std::move(note));
  }
  return result;
}

Table collocates_table(const Collocates& collocates) {
  Table table;
  table.header = collocates.columns;
  // The names, the numeric flags and the cells pushed below share one order and must change
  // together; two key columns make eight cells a row.
  table.header.insert(table.header.end(), {"count", "total", "mi", "t", "ll", "logdice"});
  table.numeric.assign(collocates.columns.size(), false);
  // Decimals are text in a workbook, as they are written.
  table.numeric.insert(table.numeric.end(), {true, true, false, false, false, false});
  table.rows.reserve(collocates.rows.size());
  for (const CollocateRow& r : collocates.rows) {
    std::vector<std::string> cells = r.values;
    cells.push_back(std::to_string(r.count));
    cells.push_back(std::to_string(r.total));
    for (const double v : {r.mi, r.t, r.ll, r.logdice}) cells.push_back(fixed_decimals(v, 4));
    table.rows.push_back(std::move(cells));
  }
  return table;
}

}  // namespace sorvika
