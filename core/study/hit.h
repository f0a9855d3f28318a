// One match of a concordance, and the orders matches are listed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvika {

struct Hit {
  std::size_t file = 0;    // the task's index
  std::uint64_t line = 0;  // counted from 1
  std::size_t offset = 0;  // of the match, in bytes into the trimmed line
  std::string left;   // the text of up to `context` words before the match
  std::string match;  // the text of the matched words
  std::string right;  // the text of up to `context` words after it
  // The surfaces of the context words, nearest the match first (left) and
  // in order (right): what the left and right sorts compare.
  std::vector<std::string> left_words;
  std::vector<std::string> right_words;
  std::vector<std::string> tags;  // one per FindOptions::columns
  std::uint64_t word = 0;  // the match's first word, counted from 0 in its file
};

// match: by the matched text, then in text order (the window's sort).
enum class HitOrder { text, left, right, match };

// "text", "left" or "right"; nothing for anything else.
std::optional<HitOrder> parse_hit_order(std::string_view text);

// Whether `a` comes before `b`: text keeps file, line and position order;
// left by the context words nearest the match going leftwards, right by
// the words after it, each word in code-point order, ties in text order.
// A total order: no two hits of one run share a place.
bool hit_before(const Hit& a, const Hit& b, HitOrder order);

// Sorts hits by hit_before.
void sort_hits(std::vector<Hit>& hits, HitOrder order);

}  // namespace sorvika
