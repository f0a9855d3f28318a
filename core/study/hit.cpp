/*
 * Turns the name of an order into a HitOrder, and compares and sorts matches by it.
 */
#include "study/hit.h"

#include <algorithm>

namespace sorvika {

std::optional<HitOrder> parse_hit_order(std::string_view text) {
  if (text == "text") return HitOrder::text;
  if (text == "left") return HitOrder::left;
  if (text == "right") return HitOrder::right;
  // The name "match" ends here too: that order exists in the enum but cannot be asked for by text.
  return std::nullopt;
}

bool hit_before(const Hit& a, const Hit& b, HitOrder order) {
  if (order == HitOrder::left && a.left_words != b.left_words) {
    return a.left_words < b.left_words;
  }
  if (order == HitOrder::right && a.right_words != b.right_words) {
    return a.right_words < b.right_words;
  }
  if (order == HitOrder::match && a.match != b.match) return a.match < b.match;
  // Place settles equal sort keys, so std::sort, which is not stable, still gives one fixed result
  // for hits at different places.
  if (a.file != b.file) return a.file < b.file;
  if (a.line != b.line) return a.line < b.line;
  return a.offset < b.offset;
}

void sort_hits(std::vector<Hit>& hits, HitOrder order) {
  std::sort(hits.begin(), hits.end(),
            [order](const Hit& a, const Hit& b) { return hit_before(a, b, order); });
}

}  // namespace sorvika
