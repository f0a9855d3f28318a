// The last feature entries a tagger looked up, kept from block to block:
// never one that its cache has let go.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "study/recent_features.h"

namespace {

using Cache = std::unordered_map<const char*, std::string>;

// An entry whose head is `mark`.
std::string entry(std::uint64_t mark) {
  std::string text(sizeof mark, '\0');
  std::memcpy(text.data(), &mark, sizeof mark);
  return text + "values";
}

TEST(RecentFeatures, AnEntryIsMadeOnceAndForgottenWithItsCache) {
  static const char features[] = "f0\0f1\0f2";
  const char* const f0 = features;
  const char* const f1 = features + 3;
  Cache cache;
  sorvika::RecentByTagger<std::uint64_t> by_tagger;
  const int tagger = 0, other = 0;
  int made = 0;
  const auto make = [&](std::uint64_t mark) {
    return [&made, mark](std::string& text) {
      ++made;
      text = entry(mark);
    };
  };
  auto& recent = by_tagger.of(&tagger, cache);
  EXPECT_EQ(recent.look_up(f0, make(1)).head, 1u);
  EXPECT_EQ(recent.look_up(f1, make(2)).head, 2u);
  EXPECT_EQ(recent.look_up(f0, make(9)).head, 1u);
  EXPECT_EQ(made, 2);
  // The next block: the same tagger's, its entries still there.
  EXPECT_EQ(&by_tagger.of(&tagger, cache), &recent);
  EXPECT_EQ(recent.look_up(f1, make(9)).head, 2u);
  EXPECT_EQ(made, 2);
  EXPECT_NE(&by_tagger.of(&other, cache), &recent);
  // The cache started afresh (as a tagger's does past a million entries):
  // entries are made again, none is read from the freed ones.
  cache.clear();
  by_tagger.of(&tagger, cache);
  const auto& again = recent.look_up(f0, make(3));
  EXPECT_EQ(again.head, 3u);
  EXPECT_EQ(again.entry, &cache.at(f0));
  EXPECT_EQ(made, 3);
}

}  // namespace
