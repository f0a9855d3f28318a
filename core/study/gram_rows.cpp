#include "study/gram_rows.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string_view>

#include "study/word_counts.h"

namespace sorvika {

namespace {

constexpr std::uint32_t kUnused = 0xFFFFFFFFu;

// The words the runs use: their values side by side in one text, and
// for each column the rank of the word's value among all the words'
// values in byte order.
class Words {
 public:
  Words(const WordIds& ids, const GramCounts& counts) : index_(ids.size(), kUnused) {
    std::size_t words = 0;
    for (std::size_t e = 0; e < counts.size(); ++e) {
      for (std::size_t w = 0; w < counts.n(); ++w) {
        const std::uint32_t id = counts.ids(e)[w];
        if (index_[id] != kUnused) continue;
        index_[id] = static_cast<std::uint32_t>(words++);
        // A key is its values, each ended by kValueEnd.
        const std::string& key = ids.key(id);
        if (words == 1) {
          columns_ = static_cast<std::size_t>(std::count(key.begin(), key.end(), kValueEnd));
        }
        bool plain = true, spaced = false;
        std::size_t start = 0;
        for (std::size_t c = 0; c < columns_; ++c) {
          const std::size_t end = key.find(kValueEnd, start);
          starts_.push_back(text_.size());
          text_.append(key, start, end - start);
          start = end + 1;
        }
        for (const char c : key) {
          if (c == kValueEnd) continue;
          if (static_cast<unsigned char>(c) <= ' ') plain = false;
          if (c == ' ') spaced = true;
        }
        plain_.push_back(plain ? 1 : 0);
        spaced_.push_back(spaced ? 1 : 0);
      }
    }
    starts_.push_back(text_.size());
    rank_.assign(words * columns_, 0);
    std::vector<std::uint32_t> order(words);
    for (std::size_t c = 0; c < columns_; ++c) {
      std::iota(order.begin(), order.end(), 0u);
      std::sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return value(a, c) < value(b, c); });
      std::uint32_t rank = 0;
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && value(order[i], c) != value(order[i - 1], c)) ++rank;
        rank_[order[i] * columns_ + c] = rank;
      }
    }
  }

  std::size_t columns() const { return columns_; }
  std::uint32_t index(std::uint32_t id) const { return index_[id]; }
  std::string_view value(std::uint32_t word, std::size_t c) const {
    const std::size_t at = word * columns_ + c;
    return std::string_view(text_).substr(starts_[at], starts_[at + 1] - starts_[at]);
  }
  std::uint32_t rank(std::uint32_t word, std::size_t c) const { return rank_[word * columns_ + c]; }
  // No byte of its values is a space or below one, the byte that joins
  // a run's values: then runs of such words compare as their ranks do.
  bool plain(std::uint32_t word) const { return plain_[word] != 0; }
  bool spaced(std::uint32_t word) const { return spaced_[word] != 0; }

 private:
  std::vector<std::uint32_t> index_;  // by id: the word's place here, or kUnused
  std::size_t columns_ = 0;
  std::string text_;                 // every word's values, one after another
  std::vector<std::size_t> starts_;  // where each word's value of each column starts
  std::vector<std::uint32_t> rank_;  // columns_ per word
  std::vector<char> plain_, spaced_;
};

// The bytes of one column of a run as its row has them, one at a time;
// -1 past the end.
class JoinedBytes {
 public:
  JoinedBytes(const Words& words, const std::uint32_t* run, std::size_t n, std::size_t c)
      : words_(words), run_(run), n_(n), c_(c) {}
  int next() {
    const std::string_view value = words_.value(run_[w_], c_);
    if (at_ < value.size()) return static_cast<unsigned char>(value[at_++]);
    if (w_ + 1 == n_) return -1;
    ++w_;
    at_ = 0;
    return ' ';
  }

 private:
  const Words& words_;
  const std::uint32_t* run_;
  std::size_t n_, c_;
  std::size_t w_ = 0, at_ = 0;
};

std::string joined(const Words& words, const std::uint32_t* run, std::size_t n, std::size_t c) {
  std::size_t length = n - 1;
  for (std::size_t w = 0; w < n; ++w) length += words.value(run[w], c).size();
  std::string text;
  text.reserve(length);
  for (std::size_t w = 0; w < n; ++w) {
    if (w > 0) text += ' ';
    text += words.value(run[w], c);
  }
  return text;
}

}  // namespace

std::vector<GramRow> gram_rows(const WordIds& ids, const GramCounts& counts) {
  Words words(ids, counts);
  const std::size_t n = counts.n();
  const std::size_t columns = words.columns();
  // Each run as its words' places in `words`.
  std::vector<std::uint32_t> runs(counts.size() * n);
  for (std::size_t e = 0; e < counts.size(); ++e) {
    for (std::size_t w = 0; w < n; ++w) runs[e * n + w] = words.index(counts.ids(e)[w]);
  }
  const auto run = [&](std::size_t e) { return runs.data() + e * n; };

  // A row as it is sorted: where its words are plain (a word's values
  // alone are compared, so one word always is), the ranks of its first
  // column's first two words, which settle most comparisons.
  struct Row {
    std::uint64_t count;
    std::uint64_t ranks;
    std::uint32_t entry;
    bool plain;
  };
  std::vector<Row> rows;
  rows.reserve(counts.size());
  std::vector<std::vector<std::size_t>> more(counts.size());  // by entry, of rows adding up more
  // Rows of runs with a space in a word's value, by their text: only two
  // such runs can give one row.
  std::map<std::vector<std::string>, std::size_t> spaced_rows;
  for (std::size_t e = 0; e < counts.size(); ++e) {
    bool plain = true, spaced = false;
    for (std::size_t w = 0; w < n; ++w) {
      plain = plain && words.plain(run(e)[w]);
      spaced = spaced || words.spaced(run(e)[w]);
    }
    if (n > 1 && spaced) {
      std::vector<std::string> text;
      for (std::size_t c = 0; c < columns; ++c) text.push_back(joined(words, run(e), n, c));
      const auto [at, added] = spaced_rows.try_emplace(std::move(text), rows.size());
      if (!added) {
        Row& into = rows[at->second];
        into.count += counts.count(e);
        more[into.entry].push_back(e);
        continue;
      }
    }
    std::uint64_t ranks = 0;
    if (columns > 0) {
      ranks = static_cast<std::uint64_t>(words.rank(run(e)[0], 0)) << 32;
      if (n > 1) ranks |= words.rank(run(e)[1], 0);
    }
    rows.push_back({counts.count(e), ranks, static_cast<std::uint32_t>(e), plain || n == 1});
  }
  // Plain runs compare as their words' ranks, column by column; others
  // by the text's bytes, read from their words as they are compared.
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    if (a.count != b.count) return a.count > b.count;
    const bool ranked = a.plain && b.plain;
    if (ranked && a.ranks != b.ranks) return a.ranks < b.ranks;
    const std::uint32_t* x = run(a.entry);
    const std::uint32_t* y = run(b.entry);
    for (std::size_t c = 0; c < columns; ++c) {
      if (ranked) {
        for (std::size_t w = 0; w < n; ++w) {
          const std::uint32_t p = words.rank(x[w], c), q = words.rank(y[w], c);
          if (p != q) return p < q;
        }
        continue;
      }
      JoinedBytes left(words, x, n, c), right(words, y, n, c);
      for (;;) {
        const int p = left.next(), q = right.next();
        if (p != q) return p < q;
        if (p < 0) break;
      }
    }
    return false;
  });
  std::vector<GramRow> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
    GramRow made;
    made.values.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) {
      made.values.push_back(joined(words, run(row.entry), n, c));
    }
    made.count = row.count;
    made.entry = row.entry;
    made.more = std::move(more[row.entry]);
    out.push_back(std::move(made));
  }
  return out;
}

}  // namespace sorvika
