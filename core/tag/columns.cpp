/*
 * Turns a written column list into Column values tied to a dictionary's field indexes, and reads
 * those columns from a word's fields. Field names come from the dicrc's comment lines, else from a
 * built-in layout chosen by the field count of bos-feature, else fields go by number. bind_columns
 * resolves each name once and throws ColumnError on a bad list; column_value then works by index
 * alone. Bound columns hold one dictionary's indexes, so for another dictionary their names must
 * be bound again.
 */
#include "tag/columns.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "fs/paths.h"
#include "read/utf8.h"
#include "tag/mecab_files.h"

namespace sorvika {

namespace {

// "f12" -> 12; -1 for anything else.
int field_index_name(std::string_view name) {
  if (name.size() < 2 || name.size() > 4 || name[0] != 'f') return -1;
  int n = 0;
  const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
  if (ec != std::errc() || end != name.data() + name.size()) return -1;
  if (name.size() > 2 && name[1] == '0') return -1;  // one spelling per index
  return n;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) {
    if (!text.empty()) text += ", ";
    text += n;
  }
  return text;
}

}  // namespace

// For "; f[7]:  lemma" the text left after the semicolon is "f[7]:  lemma": "]:" is found at 3,
// the digit before it gives index 7, and names grows to eight entries with "lemma" last. Lines of
// another shape are passed over, and a later line for the same index replaces the earlier name.
std::vector<std::string> field_names_in_dicrc(const std::filesystem::path& dicrc) {
  std::vector<std::string> names;
  const auto lines = read_mecab_lines(dicrc);
  if (!lines) return names;
  for (const std::string& line : *lines) {
    std::string_view s = trim_line(line);
    if (!s.starts_with(';')) continue;
    s = trim_line(s.substr(1));
    if (!s.starts_with("f[")) continue;
    const auto close = s.find("]:");
    if (close == std::string_view::npos) continue;
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(s.data() + 2, s.data() + close, index);
    // The digits must fill the brackets, so "f[]:" and "f[7x]:" are passed over. The limit also
    // bounds the resize below, whatever number the dicrc holds.
    if (ec != std::errc() || end != s.data() + close || index > 999) continue;
    const std::string_view name = trim_line(s.substr(close + 2));
    // split_column_list cuts at commas, so a name that holds one could not be asked for in a
    // written list.
    if (name.empty() || name.find_first_of(", \t\"") != std::string_view::npos) {
      continue;
    }
    if (names.size() <= index) names.resize(index + 1);
    names[index] = std::string(name);
  }
  // A list with holes names its fields only in part: fill them by index so
  // that every field stays reachable and every name is unique.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) {
      names[i] = 'f';
      names[i] += std::to_string(i);
    }
  }
  return names;
}

// A value such as "BOS/EOS,*,*,*,*,*,*,*,*" has eight commas and so nine fields. An unreadable
// dicrc, a missing key and an empty value give 0, for which there is no layout.
std::size_t bos_feature_fields(const std::filesystem::path& dicrc) {
  const auto lines = read_mecab_lines(dicrc);
  if (!lines) return 0;
  // The value MeCab gives its sentence's start: the key's first.
  const ResourceSettings settings = parse_resource_lines(*lines);
  const auto it = settings.values.find("bos-feature");
  if (it == settings.values.end()) return 0;
  const std::string_view s = trim_line(it->second);
  return s.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(s.begin(), s.end(), ','));
}

// The lists are static, so the returned reference stays valid after the call. field_gloss compares
// whole lists of field names with them, so a name changed here also changes which glosses a
// dictionary gets.
const std::vector<std::string>& layout_for_field_count(std::size_t count) {
  static const std::vector<std::string> kIpadic = {
      "pos1", "pos2", "pos3", "pos4", "cType", "cForm", "lemma", "kana", "pron"};
  static const std::vector<std::string> kJumandic = {
      "pos1", "pos2", "cType", "cForm", "lemma", "kana", "info"};
  static const std::vector<std::string> kUnidic2 = {
      "pos1",  "pos2",     "pos3",     "pos4",  "cType", "cForm",
      "lForm", "lemma",    "orth",     "pron",  "orthBase", "pronBase",
      "goshu", "iType",    "iForm",    "fType", "fForm"};
  static const std::vector<std::string> kNone;
  switch (count) {
    case 9: return kIpadic;
    case 7: return kJumandic;
    case 17: return kUnidic2;
    default: return kNone;
  }
}

std::vector<std::string> dictionary_field_names(const std::filesystem::path& dicdir) {
  std::vector<std::string> names = field_names_in_dicrc(dicdir / "dicrc");
  if (names.empty()) names = layout_for_field_count(bos_feature_fields(dicdir / "dicrc"));
  return names;
}

// Counts for as long as the name at index n is "pos" followed by n + 1: pos1, pos2, cType gives 2,
// while pos1, pos3 stops at 1 and falls back to four. With no names n stays 0, which also gives
// four.
std::size_t pos_field_count(const std::vector<std::string>& field_names) {
  std::size_t n = 0;
  while (n < field_names.size() && field_names[n] == "pos" + std::to_string(n + 1)) ++n;
  // A lone pos1 says too little to leave the usual four.
  return n < 2 ? kPosFields : n;
}

std::vector<std::string> column_names(const std::vector<std::string>& field_names) {
  // bind_columns inserts "unknown" at position 3, just after these fixed names, so the two places
  // must change together.
  std::vector<std::string> names{"surface", "line", "pos"};
  if (field_names.empty()) {
    names.push_back("f0, f1, ...");
  } else {
    names.insert(names.end(), field_names.begin(), field_names.end());
  }
  return names;
}

std::vector<std::string> split_column_list(std::string_view list) {
  std::vector<std::string> names;
  if (trim_line(list).empty()) return names;
  std::size_t start = 0;
  for (;;) {
    // After the last comma find gives npos, which the smaller of the two turns into the list's
    // end. "a,,b" gives "a", "" and "b", and "a," ends with an empty name.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    names.emplace_back(trim_line(list.substr(start, comma - start)));
    if (comma == list.size()) break;
    start = comma + 1;
  }
  return names;
}

// The fixed names are tried before the dictionary's fields, so a dictionary field called "line" or
// "pos" cannot be reached by that name. A name is resolved before it is tested for repeats, so an
// unknown name given twice is refused as unknown.
std::vector<Column> bind_columns(const std::vector<std::string>& wanted,
                                 const std::vector<std::string>& field_names, ColumnSet set,
                                 std::string_view as_written) {
  std::vector<std::string> names = column_names(field_names);
  if (set == ColumnSet::counting) names.insert(names.begin() + 3, "unknown");
  const std::string choices = " The columns are: " + listed(names) + ".";
  std::vector<Column> columns;
  std::unordered_set<std::string> seen;
  if (wanted.empty()) {
    throw ColumnError("The column list is empty: choose at least one column." +
                      choices);
  }
  for (const std::string& name : wanted) {
    if (name.empty()) {
      std::string list(as_written);
      if (list.empty()) {
        for (std::size_t i = 0; i < wanted.size(); ++i) list.append(i > 0 ? "," : "").append(wanted[i]);
      }
      throw ColumnError("The column list " + in_quotes(list) +
                        " has an empty name between commas." + choices);
    }
    Column column{name, ColumnKind::field, -1};
    if (name == "surface") {
      column.kind = ColumnKind::surface;
    } else if (name == "line") {
      column.kind = ColumnKind::line;
    } else if (name == "unknown" && set == ColumnSet::counting) {
      column.kind = ColumnKind::unknown;
    } else if (name == "pos") {
      column.kind = ColumnKind::pos;
      // The index stays -1 for the usual four, which column_value reads as kPosFields; with
      // JUMANDIC's names it becomes 2.
      if (const std::size_t n = pos_field_count(field_names); n != kPosFields) {
        column.field = static_cast<int>(n);
      }
    } else {
      const auto it = std::find(field_names.begin(), field_names.end(), name);
      if (it != field_names.end()) {
        column.field = static_cast<int>(it - field_names.begin());
      } else if (field_names.empty()) {
        // Numbered names count only when the dictionary has no names of its own. The word's real
        // field count is not known here, so f50 is accepted, and column_value gives "*" for words
        // that lack it.
        column.field = field_index_name(name);
      }
      if (column.field < 0) {
        throw ColumnError("Unknown column " + in_quotes(name) + "." + choices);
      }
    }
    // Comparing names also catches a numbered field given twice, since field_index_name accepts
    // one spelling per index.
    if (!seen.insert(name).second) {
      throw ColumnError("The column " + in_quotes(name) +
                        " is given twice: give each column once.");
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

std::vector<Column> parse_columns(std::string_view list,
                                  const std::vector<std::string>& field_names,
                                  ColumnSet set) {
  return bind_columns(split_column_list(list), field_names, set, list);
}

std::vector<std::string> column_names_of(const std::vector<Column>& columns) {
  std::vector<std::string> names;
  for (const Column& c : columns) names.push_back(c.name);
  return names;
}

std::string join_columns(const std::vector<Column>& columns) {
  std::string text;
  for (const auto& c : columns) {
    if (!text.empty()) text += ',';
    text += c.name;
  }
  return text;
}

// For pos, the fields 名詞, 数詞, *, * become "名詞-数詞"; the value is empty when the joined fields are
// all "*" or missing.
std::string column_value(const Column& column,
                         const std::vector<std::string>& fields) {
  if (column.kind == ColumnKind::pos) {
    std::string value;
    const std::size_t joined = column.field > 0 ? static_cast<std::size_t>(column.field) : kPosFields;
    for (std::size_t i = 0; i < joined && i < fields.size(); ++i) {
      if (fields[i] == "*") continue;
      if (!value.empty()) value += '-';
      value += fields[i];
    }
    return value;
  }
  // An index of -1 becomes the largest size_t, past the end of the fields, and so gives "*" too.
  const auto index = static_cast<std::size_t>(column.field);
  return index < fields.size() ? fields[index] : std::string("*");
}

// The layout's own table is tried first, then the general one: with IPADIC's names lemma is 原形
// from its table, while cType is not in that table and takes 活用型 from the general one.
std::string_view field_gloss(std::string_view name,
                             const std::vector<std::string>& field_names) {
  struct Gloss {
    std::string_view name, gloss;
  };
  // Where IPADIC and JUMANDIC use a name in their own sense.
  static constexpr Gloss kIpadic[] = {
      {"lemma", "原形"}, {"kana", "読み"}, {"pron", "発音"},
      {"pos2", "品詞細分類1"}, {"pos3", "品詞細分類2"}, {"pos4", "品詞細分類3"}};
  static constexpr Gloss kJumandic[] = {
      {"pos", "品詞 (pos1-pos2)"}, {"pos1", "品詞"}, {"pos2", "品詞細分類"},
      {"lemma", "原形"}, {"kana", "読み"}, {"info", "意味情報"}};
  const auto in = [&](const auto& table) -> std::string_view {
    for (const auto& g : table) {
      if (g.name == name) return g.gloss;
    }
    return {};
  };
  if (!field_names.empty() && field_names == layout_for_field_count(9)) {
    if (const auto g = in(kIpadic); !g.empty()) return g;
  } else if (!field_names.empty() && field_names == layout_for_field_count(7)) {
    if (const auto g = in(kJumandic); !g.empty()) return g;
  }
  static constexpr Gloss kGlosses[] = {
      {"surface", "書字 (本文のまま)"}, {"line", "行番号"},
      {"pos", "品詞 (pos1-pos4)"},     {"pos1", "品詞大分類"},
      {"pos2", "品詞中分類"},           {"pos3", "品詞小分類"},
      {"pos4", "品詞細分類"},           {"cType", "活用型"},
      {"cForm", "活用形"},              {"lForm", "語彙素読み"},
      {"lemma", "語彙素"},              {"orth", "書字形"},
      {"pron", "発音形"},               {"orthBase", "書字形基本形"},
      {"pronBase", "発音形基本形"},     {"goshu", "語種"},
      {"iType", "語頭変化型"},          {"iForm", "語頭変化形"},
      {"fType", "語末変化型"},          {"fForm", "語末変化形"},
      {"iConType", "語頭変化結合型"},   {"fConType", "語末変化結合型"},
      {"type", "語彙素類"},             {"kana", "仮名形出現形"},
      {"kanaBase", "仮名形基本形"},     {"form", "語形出現形"},
      {"formBase", "語形基本形"},       {"aType", "アクセント型"},
      {"aConType", "アクセント結合型"}, {"aModType", "アクセント修飾型"},
      {"lid", "語彙表ID"},              {"lemma_id", "語彙素ID"},
  };
  for (const auto& g : kGlosses) {
    if (g.name == name) return g.gloss;
  }
  return {};
}

}  // namespace sorvika
