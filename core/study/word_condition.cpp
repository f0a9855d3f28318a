/*
 * Reads word conditions typed by a user and tests words against them. parse_pattern cuts a pattern
 * at blanks and hands each piece to parse_condition, which cuts it at "&" and "=" and makes a
 * Wildcard of each value. The "\" escapes stay in the text through these cuts and are dropped
 * last, so an escaped mark is never cut at. The free holds tests a single word in one go; a
 * ConditionSet does it in two steps, feature_bits first, whose mask then goes to its holds, any or
 * all_held with the surface and line.
 */
#include "study/word_condition.h"

#include <charconv>

#include "errors.h"

namespace sorvika {

namespace {

// `text` cut at every `separator` not taken as it is by a "\"; the
// escapes stay in the pieces, for the next reading.
std::vector<std::string_view> split_unescaped(std::string_view text, char separator) {
  // The pieces are views into `text` and live no longer than it does. "a\&b&c" cut at "&" gives
  // "a\&b" and "c"; a separator at either end, or two together, gives an empty piece, which
  // parse_condition refuses.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == separator) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// The first "=" not taken as it is, or npos.
std::size_t unescaped_equals(std::string_view text) {
  // Later ones belong to the value: "pos=a=b" has the value "a=b", while "a\=b" has no mark at all
  // and is a surface.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '=') {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "\" at the very end has nothing to take, so it stays as itself.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The stars are not kept in the parts, so the two flags must say what stands at the ends: "a*b*"
// gives the parts a and b with star_last set. Stars side by side add no empty part between them.
Wildcard wildcard_of(std::string_view value) {
  std::vector<std::string> parts;
  std::string part;
  bool star_first = false;
  bool star_last = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      part += value[++i];
      // An escaped star is a literal, so "a\*" does not end with a star.
      star_last = false;
    } else if (value[i] == '*') {
      if (i == 0) star_first = true;
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
      star_last = true;
    } else {
      part += value[i];
      star_last = false;
    }
  }
  // An empty value and a lone "*" both get one empty part. The flags tell them apart: without
  // stars only the empty string matches, with both every string does.
  if (!part.empty() || parts.empty()) parts.push_back(std::move(part));
  return Wildcard(std::move(parts), star_first, star_last);
}

// The three kinds refused here are those ConditionSet::holds tests word by word. A kind must be
// handled in one place or the other, or its parts would be passed over.
bool on_features(const Column& column) {
  return column.kind != ColumnKind::surface && column.kind != ColumnKind::line &&
         column.kind != ColumnKind::unknown;
}

std::string line_text(std::uint64_t line) {
  // The largest 64-bit number has 20 digits, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
  return std::string(digits, end);
}

}  // namespace

Wildcard::Wildcard(std::vector<std::string> parts, bool star_first, bool star_last)
    : parts_(std::move(parts)), star_first_(star_first), star_last_(star_last) {}

bool Wildcard::matches(std::string_view value) const {
  // Byte-wise: a literal stretch is whole UTF-8, so it only ever matches
  // at a character boundary.
  if (parts_.empty()) return true;
  if (!star_first_ && !star_last_ && parts_.size() == 1) return value == parts_[0];
  // Head and tail are fixed first, and pos and end mark what is left between them. Each middle
  // part then takes the leftmost place, which leaves the most room for the next. "a*b*c" on
  // "aXbYc": pos is 1 and end 4, then b is found at 2 and pos becomes 3.
  std::size_t pos = 0;
  std::size_t first = 0;
  std::size_t last = parts_.size();
  if (!star_first_) {
    if (!value.starts_with(parts_[0])) return false;
    pos = parts_[0].size();
    first = 1;
  }
  std::size_t end = value.size();
  if (!star_last_ && last > first) {
    const std::string& tail = parts_[last - 1];
    // The tail may not share bytes with the head: "a*a" does not match "a", as no byte is left
    // after the head.
    if (end - pos < tail.size() || !value.substr(0, end).ends_with(tail)) return false;
    end -= tail.size();
    --last;
  }
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t found = value.substr(0, end).find(parts_[i], pos);
    if (found == std::string_view::npos) return false;
    pos = found + parts_[i].size();
  }
  return pos <= end;
}

WordCondition parse_condition(std::string_view text,
                              const std::vector<std::string>& field_names) {
  WordCondition condition{std::string(text), {}};
  const std::string said = "The word condition " + in_quotes(text);
  if (text.empty()) {
    throw ConditionError(
        "A word condition is empty: give column=value pairs joined by &, or a "
        "surface.");
  }
  for (const std::string_view part : split_unescaped(text, '&')) {
    if (part.empty()) {
      throw ConditionError(said + " has an empty part: join column=value pairs "
                                  "with one & each.");
    }
    const std::size_t equals = unescaped_equals(part);
    // A part without "=" keeps this column, and the whole of it is the value.
    Column column{"surface", ColumnKind::surface, -1};
    std::string_view value = part;
    if (equals != std::string_view::npos) {
      const std::string name = unescaped(part.substr(0, equals));
      if (name.empty()) {
        throw ConditionError(said + " has no column before \"=\".");
      }
      try {
        column = parse_columns(name, field_names, ColumnSet::counting).front();
      } catch (const ColumnError& e) {
        // The column reader's message does not hold the condition, so the text as given goes
        // before it.
        throw ConditionError(said + ": " + e.what());
      }
      value = part.substr(equals + 1);
    }
    condition.parts.push_back({std::move(column), wildcard_of(value)});
  }
  return condition;
}

std::vector<WordCondition> parse_pattern(std::string_view text,
                                         const std::vector<std::string>& field_names) {
  std::vector<WordCondition> pattern;
  std::string condition;
  const auto end_condition = [&] {
    // An empty condition is passed over, so blanks in a row or at the ends add no word.
    if (!condition.empty()) pattern.push_back(parse_condition(condition, field_names));
    condition.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      condition += text[i];
      condition += text[++i];
    } else if (text[i] == ' ' || text[i] == '\t') {
      end_condition();
    } else if (text.substr(i).starts_with("\xE3\x80\x80")) {  // U+3000
      end_condition();
      // The character is three bytes long; the loop's own ++i steps over the third.
      i += 2;
    } else {
      condition += text[i];
    }
  }
  end_condition();
  if (pattern.empty()) {
    throw ConditionError(
        "The pattern is empty: give one word condition per word, separated by "
        "spaces (for example: pos=動詞* うち に).");
  }
  if (pattern.size() > ConditionSet::kMaxConditions) {
    throw ConditionError("The pattern has " + std::to_string(pattern.size()) +
                         " words; it may have at most " +
                         std::to_string(ConditionSet::kMaxConditions) + ".");
  }
  return pattern;
}

std::string word_value(const Column& column, std::string_view surface,
                       std::uint64_t line, const std::vector<std::string>& fields,
                       bool unknown) {
  switch (column.kind) {
    case ColumnKind::surface:
      return std::string(surface);
    case ColumnKind::line:
      return line_text(line);
    case ColumnKind::unknown:
      return unknown ? "1" : "0";
    default:
      return column_value(column, fields);
  }
}

bool holds(const WordCondition& condition, std::string_view surface,
           std::uint64_t line, const std::vector<std::string>& fields, bool unknown) {
  for (const ConditionPart& part : condition.parts) {
    if (!part.value.matches(word_value(part.column, surface, line, fields, unknown))) {
      return false;
    }
  }
  return true;
}

ConditionSet::ConditionSet(std::vector<WordCondition> conditions)
    : conditions_(std::move(conditions)) {
  // Each condition owns one bit of a 64-bit mask, and shifting by 64 or more is undefined.
  if (conditions_.size() > kMaxConditions) {
    throw ConditionError("At most " + std::to_string(kMaxConditions) +
                         " word conditions can be given, not " +
                         std::to_string(conditions_.size()) + ".");
  }
}

// Parts on the surface, the line or the unknown flag are passed over, so a condition made of those
// alone has its bit set. A set bit thus means "not ruled out by the features", and holds must
// still be asked.
std::uint64_t ConditionSet::feature_bits(const std::vector<std::string>& fields) const {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < conditions_.size(); ++i) {
    bool all = true;
    for (const ConditionPart& part : conditions_[i].parts) {
      if (on_features(part.column) &&
          !part.value.matches(column_value(part.column, fields))) {
        all = false;
        break;
      }
    }
    if (all) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

// `bits` must come from feature_bits of this same set, for this word's own fields. For
// "pos=X&surface=a*" the bit answers for pos, and the loop tests only the surface.
bool ConditionSet::holds(std::size_t i, std::uint64_t bits, std::string_view surface,
                         std::uint64_t line, bool unknown) const {
  if ((bits & (std::uint64_t{1} << i)) == 0) return false;
  for (const ConditionPart& part : conditions_[i].parts) {
    if (part.column.kind == ColumnKind::surface) {
      if (!part.value.matches(surface)) return false;
    } else if (part.column.kind == ColumnKind::line) {
      if (!part.value.matches(line_text(line))) return false;
    } else if (part.column.kind == ColumnKind::unknown) {
      if (!part.value.matches(unknown ? "1" : "0")) return false;
    }
  }
  return true;
}

std::uint64_t ConditionSet::all_held(std::uint64_t bits, std::string_view surface,
                                     std::uint64_t line, bool unknown) const {
  std::uint64_t held = 0;
  for (std::size_t i = 0; i < conditions_.size(); ++i) {
    if (holds(i, bits, surface, line, unknown)) held |= std::uint64_t{1} << i;
  }
  return held;
}

namespace {

// A condition of one surface part: a bare value.
bool is_bare(const WordCondition& condition) {
  // A bare value and the same value after "surface=" parse into equal parts; only the text kept as
  // given tells them apart.
  return condition.parts.size() == 1 && condition.parts[0].column.kind == ColumnKind::surface &&
         condition.text.find('=') == std::string::npos;
}

}  // namespace

std::uint64_t ConditionSet::bare_pos_bits(const std::vector<std::string>& fields) const {
  std::uint64_t bits = 0;
  if (fields.empty()) return bits;
  for (std::size_t i = 0; i < conditions_.size(); ++i) {
    if (is_bare(conditions_[i]) && conditions_[i].parts[0].value.matches(fields[0])) {
      bits |= std::uint64_t{1} << i;
    }
  }
  return bits;
}

std::vector<std::string> unpicked_notes(const std::vector<WordCondition>& conditions,
                                        const ConditionUse& use, std::string_view what) {
  std::vector<std::string> notes;
  // `conditions` is a plain vector and may be longer than a set allows, so the loop stops before
  // the shift would pass bit 63.
  for (std::size_t i = 0; i < conditions.size() && i < ConditionSet::kMaxConditions; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if ((use.picked & bit) != 0) continue;
    const WordCondition& c = conditions[i];
    std::string note = std::string(what) + c.text + " picked no word";
    if (is_bare(c)) {
      note += " (a condition without = is a surface";
      if ((use.bare_pos & bit) != 0) note += "; for the part of speech write pos=" + c.text + "*";
      note += ")";
    }
    notes.push_back(std::move(note));
  }
  return notes;
}

// Stops at the first condition that holds, so it cannot tell which others do; all_held tests them
// all, as ConditionUse needs.
bool ConditionSet::any(std::uint64_t bits, std::string_view surface,
                       std::uint64_t line, bool unknown) const {
  for (std::size_t i = 0; i < conditions_.size(); ++i) {
    if (holds(i, bits, surface, line, unknown)) return true;
  }
  return false;
}

}  // namespace sorvika
