/*
 * Counts words, or runs of n words within a line, and lays the counts out as a table; it also adds
 * up tables counted apart. For each text block a CountSink turns words into ids and fills a
 * CountedBlock, a CountConsumer joins the blocks of one file, and CountWork::add_file joins
 * finished files under a mutex. CountWork::counts turns ids back into values, so it must run after
 * schedule_files has returned. merge_count_tables starts from written tables and keys rows by
 * their text, as ids belong to one run.
 */
#include "study/word_counts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "errors.h"
#include "fs/paths.h"
#include "read/text_reader.h"
#include "read/utf8.h"
#include "run/run_scheduler.h"
#include "study/gram_counts.h"
#include "study/gram_rows.h"
#include "study/word_ids.h"
#include "study/word_keyer.h"

namespace sorvika {

// Each value, the last one too, must be followed by kValueEnd, as merge_count_tables builds its
// keys: the search relies on finding it. Empty values are kept, so a key of two ends alone gives
// two empty strings, and an empty key gives none.
std::vector<std::string> values_of(std::string_view key) {
  std::vector<std::string> values;
  std::size_t start = 0;
  while (start < key.size()) {
    const std::size_t end = key.find(kValueEnd, start);
    values.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  return values;
}

std::string join_columns_text(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) {
    if (!text.empty()) text += ',';
    text += n;
  }
  return text;
}

namespace {

// CountConsumer::take casts each block's result to this type without a check, so
// CountWork::analyse may return no other.
struct CountedBlock final : BlockResult {
  explicit CountedBlock(std::size_t n) : counts(n) {}
  GramCounts counts;
  ConditionUse skips;  // what the --skip conditions picked
};

// Counts one block, in one of two ways fixed at construction. If the feature string alone decides
// both key and skipping, word only tallies feature pointers and finish does the rest. Otherwise
// word looks up each word's id, keeps the last n of them and queues every full run. In both ways
// part of the counts is held back until finish, which must be called before the result is used.
class CountSink final : public WordSink {
 public:
  CountSink(const CountOptions& count, const ConditionSet& skip, WordKeyer& keyer,
            GramCounts& counts, ConditionUse& use)
      : count_(count), skip_(skip), keyer_(keyer), counts_(counts), use_(use) {}

  void set_line(std::uint64_t line) {
    line_ = line;
    // Without this, the last word of one line and the first of the next would make a bigram.
    run_size_ = 0;  // an n-gram is of one line
  }

  void word(std::string_view surface, const char* feature, std::size_t /*offset*/,
            bool unknown) override {
    if (by_feature_) {
      // The feature string decides all: count it, and read it once at the
      // block's end.
      ++by_pointer_[feature];
      return;
    }
    WordKeyer::Known& known = keyer_.look_up(feature);
    if (skip_.size() != 0) {
      // Noted whether or not the word is skipped, since unpicked_notes uses it to explain a bare
      // condition that picked nothing.
      use_.bare_pos |= known.head.skip_pos;
      // The feature half of the test comes from the looked-up entry; only surface, line and the
      // unknown flag are tested anew for this word.
      const std::uint64_t held = skip_.all_held(known.head.skip_bits, surface, line_, unknown);
      use_.picked |= held;
      if (held != 0) {
        run_size_ = 0;  // a skipped word takes no place, and ends a run
        return;
      }
    }
    const std::uint32_t id = keyer_.id(known, surface, line_, unknown);
    // The run's last words, oldest first.
    if (run_size_ == n_) {
      // Drops the oldest id to make room. With n of 2, after the ids 5 and 7 comes 9: 7 moves to
      // the front and the run becomes 7, 9. With n of 1 nothing is copied and the one place is
      // reused.
      std::copy(run_.begin() + 1, run_.begin() + static_cast<std::ptrdiff_t>(n_), run_.begin());
      --run_size_;
    }
    run_[run_size_++] = id;
    // A line with fewer than n words, or a stretch that short between skipped words, gives no run.
    if (run_size_ < n_) return;
    // Counted a batch at a time, which the table looks up faster.
    pending_.insert(pending_.end(), run_.begin(), run_.end());
    if (pending_.size() >= kBatch * n_) add_pending();
  }

  // Once the block is analysed: the counts by feature string as by key.
  void finish() {
    // Runs short of a full batch are still waiting here and would be lost. When by_feature_ is set
    // there are none, and otherwise the loop below has nothing to do.
    add_pending();
    for (const auto& [feature, n] : by_pointer_) {
      WordKeyer::Known& known = keyer_.look_up(feature);
      if (skip_.size() != 0) {
        use_.bare_pos |= known.head.skip_pos;
        const std::uint64_t held = skip_.all_held(known.head.skip_bits, {}, 0, false);
        use_.picked |= held;
        if (held != 0) continue;
      }
      const std::uint32_t id = keyer_.id(known, {}, 0, false);
      // Adds the whole tally at once. Different pointers may lead to one id, for instance when the
      // columns leave out the field in which two feature strings differ; their counts then meet
      // here.
      counts_.add(&id, n);
    }
    by_pointer_.clear();
  }

 private:
  const CountOptions& count_;
  const ConditionSet& skip_;
  WordKeyer& keyer_;
  GramCounts& counts_;
  ConditionUse& use_;
  // run_ and by_feature_ are initialised from n_, and n_ from counts_, so these members must stay
  // declared in this order.
  const std::size_t n_ = counts_.n();
  std::vector<std::uint32_t> run_ = std::vector<std::uint32_t>(n_);  // the last words' ids
  std::size_t run_size_ = 0;
  // Needs single words, since a tally by pointer loses the order of words. Needs the skip
  // conditions checked as well as the columns: a condition on the surface could skip one word and
  // keep another of the same feature string.
  const bool by_feature_ = n_ == 1 && std::all_of(
      count_.columns.begin(), count_.columns.end(), from_features) &&
      std::all_of(count_.skip.begin(), count_.skip.end(), [](const WordCondition& c) {
        return std::all_of(c.parts.begin(), c.parts.end(),
                           [](const ConditionPart& p) { return from_features(p.column); });
      });
  // Keyed by address, not by text, so no string is hashed for each word. The strings must stay
  // where they are until finish reads them through these pointers.
  std::unordered_map<const char*, std::uint64_t> by_pointer_;
  std::uint64_t line_ = 0;
  static constexpr std::size_t kBatch = 1024;
  std::vector<std::uint32_t> pending_;  // runs not yet counted

  void add_pending() {
    // pending_ holds the runs end to end, n_ ids each, so the division gives the number of runs.
    counts_.add_each(pending_.data(), pending_.size() / n_);
    pending_.clear();
  }
};

class CountWork final : public FileWork {
 public:
  CountWork(const std::vector<TagTask>& tasks, const CountOptions& count, int surface_lemma)
      : tasks_(tasks),
        count_(count),
        skip_(count.skip),
        surface_lemma_(surface_lemma),
        gram_(std::max<std::size_t>(1, count.ngram)),
        total_(gram_) {
    // Names the tagger's feature cache that analyse uses. Cached entries carry ids and skip bits,
    // which depend on the columns, the skip conditions and the run, so all three go into the key.
    // Leaving one out would let entries made for other settings be taken for this one's. The
    // control characters keep a column name from being read as a condition.
    cache_key_ = "count";
    for (const Column& column : count.columns) cache_key_ += "\x1F" + column.name;
    for (const WordCondition& condition : count.skip) cache_key_ += "\x1E" + condition.text;
    cache_key_ += '\x1C';  // the entries hold the ids of this run's words
    cache_key_ += std::to_string(ids_.serial());
  }

  std::unique_ptr<FileConsumer> open(std::size_t index, SideTasks& side) override;
  ReadFor purpose() const override { return ReadFor::counting; }

  std::unique_ptr<BlockResult> analyse(std::size_t index, LineTagger& tagger,
                                       const TextBlock& block) override {
    auto result = std::make_unique<CountedBlock>(gram_);
    WordKeyer keyer(count_.columns, skip_, no_node_, ids_,
                    recent_.of(&tagger, tagger.feature_cache(cache_key_)));
    CountSink sink(count_, skip_, keyer, result->counts, result->skips);
    // Numbers go on from the block's first line, so that line conditions see the line's place in
    // the file and not in the block.
    std::uint64_t number = block.first_line;
    for_each_raw_line(block.text, [&](std::string_view line) {
      sink.set_line(number);
      line_words(tagger, line, number, tasks_[index], sink, surface_lemma_);
      ++number;
    });
    // Must come before the return: counts still queued or tallied by pointer reach the result only
    // here.
    sink.finish();
    return result;
  }

  std::size_t gram() const { return gram_; }

  // Entry `e`'s per-file counts added to the row's, in its columns.
  void add_per_file(CountRow& row, std::size_t e, const std::vector<std::size_t>& column_of) const {
    // A task without a column has column_of equal to the number of columns, which the test below
    // turns away.
    for (const auto& [i, n] : files_[e]) {
      if (column_of[i] < row.per_file.size()) row.per_file[column_of[i]] += n;
    }
  }

  // A finished file's counts join the run's: each key's total, and with
  // per-file columns the file's own count beside it, so that the table is
  // made without looking each key up in every file.
  void add_file(std::size_t index, GramCounts counts, const ConditionUse& skips) {
    const bool by_file = count_.per_file || count_.stats;
    const auto file = static_cast<std::uint32_t>(index);
    // Files may finish on different threads; total_, files_ and skips_ change together under this
    // lock.
    std::lock_guard lock(mutex_);
    skips_.add(skips);
    // The first counts are taken over whole instead of being added key by key. files_ is then
    // sized to match, as files_[e] must describe entry e of total_. A file without words leaves
    // total_ empty, and the next one comes this way again.
    if (total_.empty()) {
      total_ = std::move(counts);
      if (by_file) {
        files_.resize(total_.size());
        for (std::size_t e = 0; e < total_.size(); ++e) files_[e].emplace_back(file, total_.count(e));
      }
      return;
    }
    for (std::size_t e = 0; e < counts.size(); ++e) {
      // add gives the entry's place in total_. A new key lands at the end, where t equals
      // files_.size(), so one push keeps the two in step; a known key gets one more (file, count)
      // pair.
      const std::size_t t = total_.add(counts.ids(e), counts.count(e));
      if (!by_file) continue;
      if (t == files_.size()) files_.emplace_back();
      files_[t].emplace_back(file, counts.count(e));
    }
  }

  WordCounts counts(const std::vector<std::size_t>& written) {
    WordCounts result;
    for (const Column& column : count_.columns) result.columns.push_back(column.name);
    // The per-file columns in code-point order of their names, which a
    // merge of the run's shards keeps too: any split gives the same bytes.
    std::vector<std::pair<std::string, std::size_t>> file_columns;
    result.stats = count_.stats;
    result.file_columns = count_.per_file;
    if (count_.per_file || count_.stats) {
      std::unordered_map<std::string, int> names;
      // Only written files are named and get a column, so a name shared with a file that was not
      // written does not force a path.
      for (const std::size_t i : written) {
        ++names[path_to_utf8(tasks_[i].input.filename())];
      }
      // A file named as one of the table's own columns is named by its path.
      std::unordered_set<std::string> taken = {"count", "per_million", "range", "dp"};
      for (const Column& column : count_.columns) taken.insert(column.name);
      for (const std::size_t i : written) {
        const std::string name = path_to_utf8(tasks_[i].input.filename());
        // Two inputs of one name are told apart by their paths.
        // A header is text: a name that is not UTF-8 shows U+FFFD for its bad bytes.
        const bool by_path = names[name] > 1 || taken.contains(name);
        file_columns.emplace_back(
            replace_invalid_utf8(by_path ? path_to_utf8(tasks_[i].input) : name), i);
      }
      std::sort(file_columns.begin(), file_columns.end());
      for (const auto& column : file_columns) result.files.push_back(column.first);
    }
    // Maps a task to its column, with the number of columns meaning none. If tasks 0 and 2 of
    // three were written, named b.txt and a.txt, the sorted columns are a.txt and b.txt and
    // column_of is {1, 2, 0}: task 1 has none.
    std::vector<std::size_t> column_of(tasks_.size(), file_columns.size());
    for (std::size_t c = 0; c < file_columns.size(); ++c) column_of[file_columns[c].second] = c;
    std::vector<GramRow> rows = gram_rows(ids_, total_);
    result.rows.reserve(rows.size());
    for (GramRow& gram : rows) {
      CountRow row{std::move(gram.values), gram.count, {}};
      if (count_.per_file || count_.stats) {
        // Filled for stats alone too, since the range and dp are worked out from it; count_table
        // decides whether the columns are shown.
        row.per_file.assign(file_columns.size(), 0);
        // One row can stand for several entries of total_, the one in `entry` and those in `more`.
        // Their per-file counts all go into the same cells.
        for (const std::size_t e : gram.more) add_per_file(row, e, column_of);
        add_per_file(row, gram.entry, column_of);
      }
      result.rows.push_back(std::move(row));
    }
    return result;
  }

 private:
  const std::vector<TagTask>& tasks_;
  const CountOptions& count_;
  const ConditionSet skip_;
  const ConditionSet no_node_;
  const int surface_lemma_;  // an unknown word's lemma is its surface
  const std::size_t gram_;   // words in a run (1: words)
  WordIds ids_;
  std::string cache_key_;
  RecentByTagger<WordEntry> recent_;
  std::mutex mutex_;
  GramCounts total_;
  // Per entry of total_, with per-file columns: (task, count) for each
  // file it occurs in.
  std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>> files_;

 public:
  // Changed under mutex_ while files finish; count_words reads it without the lock once
  // schedule_files has returned.
  ConditionUse skips_;  // of the files finished
};

class CountConsumer final : public FileConsumer {
 public:
  CountConsumer(CountWork& work, std::size_t index)
      : work_(work), index_(index), counts_(work.gram()) {}
  // Joins one block's counts to those of its file. It takes no lock, so calls for one consumer
  // must not overlap. The first block with words is moved in whole, which leaves the block's
  // result spent.
  void take(BlockResult& result) override {
    auto& counted = static_cast<CountedBlock&>(result);
    if (counts_.empty()) {
      counts_ = std::move(counted.counts);
    } else {
      counts_.add(counted.counts);
    }
    skips_.add(counted.skips);
  }
  // Gives the file's counts away, so it may be called once, after the last take.
  void finish() override { work_.add_file(index_, std::move(counts_), skips_); }

 private:
  CountWork& work_;
  std::size_t index_;
  GramCounts counts_;  // this file's, until it is finished
  ConditionUse skips_;
};

std::unique_ptr<FileConsumer> CountWork::open(std::size_t index, SideTasks& /*side*/) {
  return std::make_unique<CountConsumer>(*this, index);
}


std::uint64_t count_cell(const std::string& cell, const std::string& file,
                         std::size_t row) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), n);
  // The whole cell must be a plain decimal number: an empty cell, "12a", "-1", "+5" and a number
  // past 64 bits are all refused, since from_chars takes no sign here and must stop at the cell's
  // end.
  if (cell.empty() || ec != std::errc() || end != cell.data() + cell.size()) {
    // Control bytes are shown, not sent: a NUL would end the message there.
    std::string shown;
    for (const char c : cell) {
      if (static_cast<unsigned char>(c) < 0x20) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        shown += "\\x";
        // Two hex digits, the high half first: a tab is shown as \x09.
        shown += kHex[(c >> 4) & 0xF];
        shown += kHex[c & 0xF];
      } else {
        shown += c;
      }
    }
    throw InputError(in_quotes(file) + " holds " + in_quotes(shown) + " on line " +
                     std::to_string(row + 2) +
                     " where a count belongs, so the tables were not added up.");
  }
  return n;
}

// A sum past what a count holds would wrap round to a small number.
void add_count(std::uint64_t& sum, std::uint64_t n, const std::string& file,
               std::size_t row) {
  // Tested before adding, by the room that is left, because the sum itself could already have
  // wrapped. A sum equal to the maximum still passes.
  if (n > std::numeric_limits<std::uint64_t>::max() - sum) {
    throw InputError("The count on line " + std::to_string(row + 2) + " of " +
                     in_quotes(file) +
                     " is too large to add up with the others, so the tables were "
                     "not added up.");
  }
  sum += n;
}

}  // namespace

std::string default_count_columns(const std::vector<std::string>& field_names) {
  const bool named = std::find(field_names.begin(), field_names.end(), "lemma") !=
                     field_names.end();
  return named ? "lemma,pos" : "surface";
}

CountResult count_words(const MecabModel& model, const std::vector<TagTask>& tasks,
                        const CountOptions& count, const RunOptions& options) {
  // Comes before any tagging, so inputs it refuses cost no work and leave no partial counts.
  check_inputs(tasks, "nothing was counted");
  CountWork work(tasks, count, lemma_field(model));
  CountResult result;
  // Fills `work` and returns when the files are done. The two lines after it depend on that: the
  // first needs the list of files written, the second the conditions that picked a word.
  result.run = schedule_files(model, tasks, work, options);
  result.counts = work.counts(result.run.written);
  result.unpicked = unpicked_notes(count.skip, work.skips_, "--skip ");
  return result;
}

void sort_counts(std::vector<CountRow>& rows) {
  // Highest count first, and equal counts by their values. With each key in one row there are no
  // ties left, so the order does not depend on how the rows came in.
  std::sort(rows.begin(), rows.end(), [](const CountRow& a, const CountRow& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.values < b.values;
  });
}


RowStats row_stats(const CountRow& row, std::uint64_t words,
                   const std::vector<std::uint64_t>& file_words) {
  RowStats stats;
  // Keeps both divisions below from dividing by zero; the row's statistics stay at their defaults.
  if (words == 0 || row.count == 0) return stats;
  // One rounding each: the product is exact below 2^53.
  stats.per_million = static_cast<double>(row.count * 1000000) / static_cast<double>(words);
  // Compares the row's share in each file with that file's share of all words. A row of count 4,
  // all in the first of two files of 50 words each: |1 - 0.5| + |0 - 0.5| = 1, so dp is 0.5, range
  // is 1 and per_million is 40000. A row spread just as the file sizes are has a dp of 0.
  double sum = 0;
  for (std::size_t i = 0; i < file_words.size(); ++i) {
    const std::uint64_t o = i < row.per_file.size() ? row.per_file[i] : 0;
    if (o > 0) ++stats.range;
    sum += std::fabs(static_cast<double>(o) / static_cast<double>(row.count) -
                     static_cast<double>(file_words[i]) / static_cast<double>(words));
  }
  stats.dp = sum / 2;
  return stats;
}

// Needs two passes, since a row's statistics depend on totals over all rows. The totals come from
// the rows themselves, so skipped words are in neither the whole nor a file's share.
std::vector<RowStats> all_row_stats(const WordCounts& counts) {
  // The words counted, and each file's share of them.
  std::uint64_t words = 0;
  std::vector<std::uint64_t> file_words(counts.files.size(), 0);
  for (const CountRow& row : counts.rows) {
    words += row.count;
    for (std::size_t i = 0; i < row.per_file.size() && i < file_words.size(); ++i) {
      file_words[i] += row.per_file[i];
    }
  }
  std::vector<RowStats> stats;
  stats.reserve(counts.rows.size());
  for (const CountRow& row : counts.rows) stats.push_back(row_stats(row, words, file_words));
  return stats;
}

// Copies first, because the overload below moves the values out of the rows; pass an rvalue only
// when the counts are no longer needed.
Table count_table(const WordCounts& counts) { return count_table(WordCounts(counts)); }

Table count_table(WordCounts&& counts) {
  Table table;
  table.header = counts.columns;
  table.header.push_back("count");
  if (counts.stats) table.header.insert(table.header.end(), {"per_million", "range", "dp"});
  if (counts.file_columns) {
    table.header.insert(table.header.end(), counts.files.begin(), counts.files.end());
  }
  // Value columns are text and everything from the count on is a number, except the two decimals.
  // With the columns lemma and pos, count is at 2, per_million at 3, range at 4 and dp at 5, so 3
  // and 5 are set back to text.
  table.numeric.assign(counts.columns.size(), false);
  table.numeric.resize(table.header.size(), true);
  if (counts.stats) {
    // Decimals are text in a workbook, as they are written.
    table.numeric[counts.columns.size() + 1] = false;
    table.numeric[counts.columns.size() + 3] = false;
  }
  const std::vector<RowStats> all = counts.stats ? all_row_stats(counts) : std::vector<RowStats>();
  table.rows.reserve(counts.rows.size());
  for (std::size_t r = 0; r < counts.rows.size(); ++r) {
    CountRow& row = counts.rows[r];
    std::vector<std::string> cells = std::move(row.values);
    cells.reserve(table.header.size());
    cells.push_back(std::to_string(row.count));
    if (counts.stats) {
      cells.push_back(fixed_decimals(all[r].per_million, 2));
      cells.push_back(std::to_string(all[r].range));
      cells.push_back(fixed_decimals(all[r].dp, 4));
    }
    // The counts can be there for the statistics alone. Cells must then be left out just as the
    // header leaves out the names, or the rows would be longer than the header.
    if (counts.file_columns) {
      for (const std::uint64_t n : row.per_file) cells.push_back(std::to_string(n));
    }
    table.rows.push_back(std::move(cells));
  }
  return table;
}

// Reads the tables one after another and sums them by key. Any doubt about a table, such as other
// columns, a file counted twice or a bad count, throws InputError and drops the whole sum, so no
// partial result comes back.
WordCounts merge_count_tables(const std::vector<std::filesystem::path>& tables, bool stats) {
  WordCounts merged;
  // By key: the total and, per file column, its count.
  std::unordered_map<std::string, std::pair<std::uint64_t, std::vector<std::uint64_t>>> rows;
  std::unordered_map<std::string, std::string> file_column_in;  // name -> table
  std::optional<bool> with_files;
  std::string first_name;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const std::filesystem::path& path = tables[t];
    const std::string name = path_to_utf8(path);
    // One table given twice, or with a link to it, would count twice.
    const std::vector<std::filesystem::path> earlier(tables.begin(), tables.begin() + t);
    if (is_one_of_inputs(path, earlier)) {
      throw InputError(in_quotes(name) + " is given twice, so the tables were not "
                       "added up: its counts would be counted twice.");
    }
    const Table table = read_table_csv(path);
    const auto count_at = std::find(table.header.begin(), table.header.end(), "count");
    // "count" as the very first name is refused too, as there would be no column to key the rows
    // by.
    if (count_at == table.header.end() || count_at == table.header.begin()) {
      throw InputError(in_quotes(name) +
                       " is not a table of counts: its header has no \"count\" "
                       "after the columns.");
    }
    const std::vector<std::string> columns(table.header.begin(), count_at);
    // A shard counted with --stats: its statistics are worked out again
    // from the sum, so they are passed over.
    const auto stats_names = {"per_million", "range", "dp"};
    // The length test comes first so that equal cannot read past the header:
    // "lemma,count,per_million,range,dp" leaves 4 names from count on, just enough. A per-file
    // column is not mistaken for these, as CountWork::counts names such a file by its path.
    const bool shard_stats =
        table.header.end() - count_at > 3 &&
        std::equal(stats_names.begin(), stats_names.end(), count_at + 1);
    const std::size_t skipped = shard_stats ? 3 : 0;
    const std::vector<std::string> files(count_at + 1 + static_cast<std::ptrdiff_t>(skipped),
                                         table.header.end());
    const std::size_t c = columns.size();
    // Unset only at the first table, which sets the columns that all later ones must repeat in the
    // same order.
    if (!with_files) {
      merged.columns = columns;
      with_files = !files.empty();
      first_name = name;
    } else if (columns != merged.columns) {
      throw InputError(in_quotes(name) + " counts other columns than " +
                       in_quotes(first_name) + " (" + in_quotes(join_columns_text(columns)) +
                       ", not " + in_quotes(join_columns_text(merged.columns)) +
                       "), so the tables were not added up.");
    } else if (*with_files != !files.empty()) {
      throw InputError(in_quotes(name) + (files.empty() ? " has no" : " has") +
                       " per-file columns and " + in_quotes(first_name) +
                       (files.empty() ? " has" : " has none") +
                       ", so the tables were not added up. Count every shard "
                       "with --per-file, or none.");
    }
    // This table's files come after those already merged: if earlier tables brought two, its first
    // file is column 2 of the merged rows.
    const std::size_t first_file = merged.files.size();
    for (const std::string& file : files) {
      const auto [it, added] = file_column_in.emplace(file, name);
      if (!added) {
        throw InputError("The per-file column " + in_quotes(file) + " is in both " +
                         in_quotes(it->second) + " and " + in_quotes(name) +
                         ", so the tables were not added up: the file would be "
                         "counted twice.");
      }
      merged.files.push_back(file);
    }
    std::string key;
    std::unordered_map<std::string, std::size_t> seen;  // key -> row, in this table
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      const auto& cells = table.rows[r];
      key.clear();
      // An end after every value keeps "ab","c" apart from "a","bc", and lets values_of cut the
      // key again.
      for (std::size_t i = 0; i < c; ++i) {
        key += cells[i];
        key += kValueEnd;
      }
      // A table Sorvika wrote has each key once, and no count of 0.
      if (const auto [at, added] = seen.emplace(key, r); !added) {
        throw InputError(in_quotes(name) + " lists the same words on lines " +
                         std::to_string(at->second + 2) + " and " + std::to_string(r + 2) +
                         ", so the tables were not added up: it is not a table of "
                         "counts as Sorvika writes them.");
      }
      const std::uint64_t n = count_cell(cells[c], name, r);
      if (n == 0) {
        throw InputError(in_quotes(name) + " has a count of 0 on line " +
                         std::to_string(r + 2) +
                         ", so the tables were not added up: it is not a table of "
                         "counts as Sorvika writes them.");
      }
      // A key met for the first time starts with a total of 0 and no per-file counts.
      auto& [total, per_file] = rows[key];
      add_count(total, n, name, r);
      // Unlike the total, a per-file count may be 0: the words can be missing from one file and
      // occur in another.
      for (std::size_t f = 0; f < files.size(); ++f) {
        // Fills the columns of earlier tables with 0 if this key was not in them.
        if (per_file.size() <= first_file + f) per_file.resize(first_file + f + 1, 0);
        add_count(per_file[first_file + f], count_cell(cells[c + 1 + skipped + f], name, r),
                  name, r);
      }
    }
  }
  // Tested after all tables are read. A table's own range and dp cannot be added up, so they need
  // the count in each file.
  if (stats && merged.files.empty()) {
    throw InputError(in_quotes(first_name) +
                     " has no per-file columns, so the range and dp of the whole cannot be "
                     "worked out. Count the shards with --per-file --stats.");
  }
  merged.stats = stats;
  // The per-file columns in the order a whole run gives them.
  std::vector<std::size_t> order(merged.files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return merged.files[a] < merged.files[b]; });
  std::vector<std::string> files;
  for (const std::size_t f : order) files.push_back(merged.files[f]);
  merged.files = std::move(files);
  merged.rows.reserve(rows.size());
  for (auto& [key, value] : rows) {
    // A key not in the last tables has a short list; without the missing zeros the loop below
    // would read past its end.
    value.second.resize(merged.files.size(), 0);
    std::vector<std::uint64_t> per_file;
    per_file.reserve(order.size());
    // `order` lists old places in their new order: merged files b, c, a give {2, 0, 1}, so the
    // count at 2 comes first. The names above were moved by the same list, which keeps each count
    // under its file.
    for (const std::size_t f : order) per_file.push_back(value.second[f]);
    merged.rows.push_back({values_of(key), value.first, std::move(per_file)});
  }
  // The rows came out of an unordered map, so without this their order would be arbitrary.
  sort_counts(merged.rows);
  return merged;
}

}  // namespace sorvika
