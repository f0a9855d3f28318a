// What a count or a collocation makes of each word: what its feature
// string says, worked out once per feature string and kept with the
// tagger (the conditions' bits, the feature columns' values, and the id of
// the key they make), and its key as an id of the run's WordIds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "study/recent_features.h"
#include "study/word_condition.h"
#include "study/word_ids.h"
#include "tag/columns.h"

namespace sorvika {

// One feature string's entry: what the conditions' parts on feature fields
// say of it. (Held in the cache's text, before the feature columns' values.)
struct WordEntry {
  std::uint64_t skip_bits = 0;  // ConditionSet::feature_bits of the skips
  std::uint64_t skip_pos = 0;   // ConditionSet::bare_pos_bits of the skips
  std::uint64_t node_bits = 0;  // feature_bits of the node, if any
  std::uint32_t id = 0;         // its key's id, where the features alone make the key
  std::uint32_t padding = 0;
};

// Whether a column's value comes from the feature string alone (not the
// surface, the line or whether the word is known).
bool from_features(const Column& column);

class WordKeyer {
 public:
  // `node` may be empty; `recent` is the tagger's, for its cache under a
  // key that names `ids` (see WordIds::serial) as well as the columns and
  // conditions.
  WordKeyer(const std::vector<Column>& columns, const ConditionSet& skip,
            const ConditionSet& node, WordIds& ids, RecentFeatures<WordEntry>& recent);

  using Known = RecentFeatures<WordEntry>::Slot;
  // The entry of `feature`, made the first time the tagger sees it; valid
  // until the next look-up.
  Known& look_up(const char* feature);

  // The id of the word's key: every column's value, each ended by
  // kValueEnd.
  std::uint32_t id(Known& known, std::string_view surface, std::uint64_t line, bool unknown);

 private:
  const std::vector<Column>& columns_;
  const ConditionSet& skip_;
  const ConditionSet& node_;
  WordIds& ids_;
  const bool features_only_;
  RecentFeatures<WordEntry>& recent_;
  // Keys that depend on more than the features, with their ids.
  std::string key_;
  std::unordered_map<std::string, std::uint32_t> by_key_;
};

}  // namespace sorvika
