/*
 * Turns a word into its key's id in two steps: look_up finds or makes the entry of its feature
 * string, then id completes the key with the surface, line or unknown flag. When the features
 * alone make the key, its id is kept in the entry; otherwise by_key_ keeps it, so a repeated key
 * does not take the lock in WordIds again.
 */
#include "study/word_keyer.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "study/word_counts.h"
#include "tag/feature_fields.h"

namespace sorvika {

namespace {

// WordIds throws before it would give out this number, so no key has it.
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

}  // namespace

bool from_features(const Column& column) {
  return column.kind != ColumnKind::surface && column.kind != ColumnKind::line &&
         column.kind != ColumnKind::unknown;
}

WordKeyer::WordKeyer(const std::vector<Column>& columns, const ConditionSet& skip,
                     const ConditionSet& node, WordIds& ids,
                     RecentFeatures<WordEntry>& recent)
    : columns_(columns),
      skip_(skip),
      node_(node),
      ids_(ids),
      features_only_(std::all_of(columns.begin(), columns.end(), from_features)),
      recent_(recent) {}

WordKeyer::Known& WordKeyer::look_up(const char* feature) {
  return recent_.look_up(feature, [&](std::string& text) {
    const std::vector<std::string> fields = feature_fields(feature);
    WordEntry head;
    head.skip_bits = skip_.feature_bits(fields);
    head.skip_pos = skip_.bare_pos_bits(fields);
    head.node_bits = node_.feature_bits(fields);
    head.id = kNoId;  // given when the word is first counted
    text.assign(sizeof head, '\0');
    std::memcpy(text.data(), &head, sizeof head);
    for (const Column& column : columns_) {
      if (!from_features(column)) continue;
      text += column_value(column, fields);
      text += kValueEnd;
    }
  });
}

std::uint32_t WordKeyer::id(Known& known, std::string_view surface, std::uint64_t line,
                            bool unknown) {
  if (features_only_ && known.head.id != kNoId) return known.head.id;
  const std::string_view values = std::string_view(*known.entry).substr(sizeof(WordEntry));
  if (features_only_) {
    known.head.id = ids_.id(values);
    // Put in the entry's text as well, because known.head is a separate copy of those bytes.
    std::memcpy(known.entry->data() + offsetof(WordEntry, id), &known.head.id,
                sizeof known.head.id);
    return known.head.id;
  }
  key_.clear();
  std::size_t at = 0;
  for (const Column& column : columns_) {
    switch (column.kind) {
      case ColumnKind::surface:
        key_.append(surface);
        break;
      case ColumnKind::line: {
        // A 64-bit number has at most 20 digits, so to_chars cannot run out of room.
        char digits[24];
        key_.append(digits, std::to_chars(digits, digits + sizeof digits, line).ptr);
        break;
      }
      case ColumnKind::unknown:
        key_ += unknown ? '1' : '0';
        break;
      default: {
        // The entry holds only the feature columns' values, in column order, so `at` moves for
        // these columns alone. With columns lemma, surface, pos and values a and b, lemma ends at
        // 1 and pos starts at 2.
        const std::size_t end = values.find(kValueEnd, at);
        key_.append(values.substr(at, end - at));
        at = end + 1;
      }
    }
    key_ += kValueEnd;
  }
  const auto [it, added] = by_key_.try_emplace(key_, 0);
  if (added) it->second = ids_.id(key_);
  return it->second;
}

}  // namespace sorvika
