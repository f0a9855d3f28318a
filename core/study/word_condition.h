// Word conditions: which words a count leaves out and which a concordance
// looks for. A condition is `column=value` pairs joined by "&", all of
// which must hold; a value may hold "*" for any run of characters; a
// condition without "=" is a surface. "\" takes the next character as it
// is ("\*", "\&", "\\"). Columns are those of a column list (surface, line,
// pos and the dictionary's field names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tag/columns.h"

namespace sorvika {

// A condition or pattern that cannot be used; the message says what is
// wrong (and for an unknown column, the names there are). A usage error at
// the command.
class ConditionError : public ColumnError {
 public:
  using ColumnError::ColumnError;
};

// A value with "*" standing for any run of characters.
class Wildcard {
 public:
  Wildcard() = default;
  // `parts` are the literal stretches between the stars; `star_first` and
  // `star_last` say whether the value starts or ends with one.
  Wildcard(std::vector<std::string> parts, bool star_first, bool star_last);
  bool matches(std::string_view value) const;
  bool operator==(const Wildcard&) const = default;

 private:
  std::vector<std::string> parts_;
  bool star_first_ = false;
  bool star_last_ = false;
};

struct ConditionPart {
  Column column;
  Wildcard value;
};

struct WordCondition {
  std::string text;  // as given, for messages
  std::vector<ConditionPart> parts;  // all must hold
};

// Reads one condition. Throws ConditionError.
WordCondition parse_condition(std::string_view text,
                              const std::vector<std::string>& field_names);

// Reads a concordance pattern: conditions separated by spaces, for
// consecutive words. Throws ConditionError for an empty pattern too.
std::vector<WordCondition> parse_pattern(std::string_view text,
                                         const std::vector<std::string>& field_names);

// The value of `column` for one word: its surface, its line's number,
// whether it is unknown ("1" or "0"), or the value column_value gives for
// its feature fields.
std::string word_value(const Column& column, std::string_view surface,
                       std::uint64_t line, const std::vector<std::string>& fields,
                       bool unknown = false);

// Whether a word holds `condition`.
bool holds(const WordCondition& condition, std::string_view surface,
           std::uint64_t line, const std::vector<std::string>& fields,
           bool unknown = false);

// Conditions checked against many words: what depends on the feature
// string alone is worked out once per feature string (feature_bits), the
// surface and line per word. At most kMaxConditions.
class ConditionSet {
 public:
  static constexpr std::size_t kMaxConditions = 64;
  ConditionSet() = default;
  // Throws ConditionError for more than kMaxConditions.
  explicit ConditionSet(std::vector<WordCondition> conditions);
  std::size_t size() const { return conditions_.size(); }
  // Bit i: the parts of condition i on feature fields hold.
  std::uint64_t feature_bits(const std::vector<std::string>& fields) const;
  // Whether condition i holds for a word whose feature_bits are `bits`.
  bool holds(std::size_t i, std::uint64_t bits, std::string_view surface,
             std::uint64_t line, bool unknown = false) const;
  // Whether any condition holds.
  bool any(std::uint64_t bits, std::string_view surface, std::uint64_t line,
           bool unknown = false) const;
  // Bit i: condition i holds.
  std::uint64_t all_held(std::uint64_t bits, std::string_view surface, std::uint64_t line,
                         bool unknown) const;
  // Bit i: condition i is a bare value (a surface) that these feature
  // fields' part of speech (their first field) matches: the user likely
  // meant pos=VALUE*.
  std::uint64_t bare_pos_bits(const std::vector<std::string>& fields) const;
  const WordCondition& condition(std::size_t i) const { return conditions_[i]; }

 private:
  std::vector<WordCondition> conditions_;
};

// Which conditions of a set picked a word during a run, and which bare
// ones a part of speech seen matched.
struct ConditionUse {
  std::uint64_t picked = 0;
  std::uint64_t bare_pos = 0;
  void add(const ConditionUse& more) {
    picked |= more.picked;
    bare_pos |= more.bare_pos;
  }
};

// A line for each condition of `conditions` that picked no word:
// "--skip 助詞 picked no word (a condition without = is a surface; for the
// part of speech write pos=助詞*)", `what` naming it ("--skip ").
std::vector<std::string> unpicked_notes(const std::vector<WordCondition>& conditions,
                                        const ConditionUse& use, std::string_view what);

}  // namespace sorvika
