// The tables a count is made from: runs of word ids counted as a map
// counts them, and turned into rows in the order of their text, one row
// for each text.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "study/gram_counts.h"
#include "study/gram_rows.h"
#include "study/word_counts.h"
#include "study/word_ids.h"

namespace {

using Ids = std::vector<std::uint32_t>;

std::map<Ids, std::uint64_t> as_map(const sorvika::GramCounts& counts) {
  std::map<Ids, std::uint64_t> out;
  for (std::size_t e = 0; e < counts.size(); ++e) {
    out[Ids(counts.ids(e), counts.ids(e) + counts.n())] += counts.count(e);
  }
  return out;
}

// One at a time, a batch at a time, or two tables added up: the same
// counts as a map's, each run once, numbered in the order first seen,
// through many growths of the table.
TEST(GramCounts, AddUpAsAMapDoes) {
  for (const std::size_t n : {1u, 2u, 5u}) {
    SCOPED_TRACE(n);
    std::mt19937 random(7);
    // Few ids for long runs, so that runs repeat at every length.
    const std::uint32_t ids = n == 1 ? 60000 : n == 2 ? 400 : 6;
    std::map<Ids, std::uint64_t> expected;
    std::vector<Ids> first_seen;
    sorvika::GramCounts one(n), batched(n), front(n), back(n);
    std::vector<std::uint32_t> batch;
    for (int i = 0; i < 100000; ++i) {
      Ids run(n);
      for (std::uint32_t& id : run) id = static_cast<std::uint32_t>(random() % ids);
      if (expected[run]++ == 0) first_seen.push_back(run);
      one.add(run.data());
      batch.insert(batch.end(), run.begin(), run.end());
      if (batch.size() == 37 * n) {
        batched.add_each(batch.data(), 37);
        batch.clear();
      }
      (i % 3 == 0 ? front : back).add(run.data());
    }
    batched.add_each(batch.data(), batch.size() / n);
    front.add(back);
    for (const sorvika::GramCounts* counts : {&one, &batched, &front}) {
      EXPECT_EQ(as_map(*counts), expected);
      EXPECT_EQ(counts->size(), expected.size());
    }
    for (std::size_t e = 0; e < one.size(); ++e) {
      ASSERT_EQ(Ids(one.ids(e), one.ids(e) + n), first_seen[e]) << e;
    }
  }
}

// A word's key: its values, each ended as a count's keys end them.
std::string key(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) text += value + sorvika::kValueEnd;
  return text;
}

struct Expected {
  std::uint64_t count = 0;
  std::vector<std::size_t> entries;
};

// Rows as their text gives them: each column the words' values joined by
// a space, runs of the same text one row, sorted as sort_counts sorts.
std::vector<std::pair<std::vector<std::string>, Expected>> rows_by_text(
    const std::vector<std::vector<std::string>>& words, const sorvika::GramCounts& counts,
    const std::vector<std::uint32_t>& word_of_id) {
  std::map<std::vector<std::string>, Expected> by_text;
  for (std::size_t e = 0; e < counts.size(); ++e) {
    std::vector<std::string> text(2);
    for (std::size_t w = 0; w < counts.n(); ++w) {
      for (std::size_t c = 0; c < 2; ++c) {
        if (w > 0) text[c] += ' ';
        text[c] += words[word_of_id[counts.ids(e)[w]]][c];
      }
    }
    Expected& row = by_text[text];
    row.count += counts.count(e);
    row.entries.push_back(e);
  }
  std::vector<std::pair<std::vector<std::string>, Expected>> rows(by_text.begin(), by_text.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  return rows;
}

// Values with spaces (UniDic's lemmas have them: "エトセトラ-et cetra"),
// with bytes below a space, empty, and values that begin others: the
// rows are still those of the text, in its order, and "a b"+"c" with
// "a"+"b c" (the same text) are one row.
TEST(GramRows, AreTheRowsOfTheirTextInItsOrder) {
  const std::vector<std::vector<std::string>> words = {
      {"a b", "x"}, {"c", "y"},   {"a", "x"},  {"b c", "y"},  {"a\x01", "x"},
      {"ab", "x"},  {"", "x"},    {std::string("a\0", 2), "z"}, {"猫", "名詞"},
      {"猫が", "名詞"}, {"b", "x y"}};
  sorvika::WordIds ids;
  ids.id(key({"never", "counted"}));  // ids of words no run holds are passed over
  std::vector<std::uint32_t> word_of_id(1, 0);
  std::vector<std::uint32_t> id_of_word;
  for (std::size_t w = 0; w < words.size(); ++w) {
    id_of_word.push_back(ids.id(key(words[w])));
    word_of_id.push_back(static_cast<std::uint32_t>(w));
  }
  for (const std::size_t n : {1u, 2u, 3u}) {
    SCOPED_TRACE(n);
    sorvika::GramCounts counts(n);
    // Every run of n of the words, counted 1 to 3 times: many ties.
    std::size_t runs = 1;
    for (std::size_t i = 0; i < n; ++i) runs *= words.size();
    for (std::size_t r = 0; r < runs; ++r) {
      Ids run(n);
      for (std::size_t w = 0, rest = r; w < n; ++w, rest /= words.size()) {
        run[w] = id_of_word[rest % words.size()];
      }
      counts.add(run.data(), 1 + (r * 7 + r / 5) % 3);
    }
    const auto expected = rows_by_text(words, counts, word_of_id);
    const std::vector<sorvika::GramRow> rows = sorvika::gram_rows(ids, counts);
    ASSERT_EQ(rows.size(), expected.size());
    if (n == 2) {
      EXPECT_LT(rows.size(), counts.size());  // "a b" "c" is "a" "b c"
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rows[i].values, expected[i].first);
      EXPECT_EQ(rows[i].count, expected[i].second.count);
      std::vector<std::size_t> entries = rows[i].more;
      entries.push_back(rows[i].entry);
      std::sort(entries.begin(), entries.end());
      EXPECT_EQ(entries, expected[i].second.entries);
    }
  }
}

}  // namespace
