// Columns of the layouts: what each word contributes, chosen by name among
// the dictionary's own field names, and how a field's value is read from
// MeCab's feature string.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "tag/feature_fields.h"

namespace sorvika {

enum class ColumnKind {
  surface,  // the word as it stands in the text
  line,     // the number of the input line it comes from
  pos,      // the part-of-speech fields that are not "*", joined by "-"
  field,    // one feature field, by name or as f0, f1, ...
  unknown,  // "1" for a word the dictionary does not know, else "0"
};

struct Column {
  std::string name;
  ColumnKind kind = ColumnKind::surface;
  // The field's index, for ColumnKind::field; for ColumnKind::pos, how many
  // leading fields are the part of speech when not the usual four.
  int field = -1;
  bool operator==(const Column&) const = default;
};

// A column list that cannot be used: an unknown or repeated name, or none.
class ColumnError : public Error {
 public:
  using Error::Error;
};

// The field names a dicrc lists in its comment lines "; f[7]:  lemma", by
// index; empty when it names none or cannot be read.
std::vector<std::string> field_names_in_dicrc(const std::filesystem::path& dicrc);

// The part-of-speech fields most dictionaries have (UniDic, IPADIC).
inline constexpr std::size_t kPosFields = 4;

// The field count of a dicrc's bos-feature (0 when it has none).
std::size_t bos_feature_fields(const std::filesystem::path& dicrc);

// The names of the common layouts a dicrc names no fields for, by their
// field count: IPADIC and NAIST-jdic (9), JUMANDIC (7), UniDic 2.1.2 (17);
// empty for any other count.
const std::vector<std::string>& layout_for_field_count(std::size_t count);

// The field names of the dictionary in `dicdir`: those its dicrc names
// (UniDic 3), else those of its layout (see layout_for_field_count), else
// none (columns are then f0, f1, ...).
std::vector<std::string> dictionary_field_names(const std::filesystem::path& dicdir);

// How many leading fields are the part of speech: the run of pos1, pos2,
// ... at the start of the names when there are two or more (two for
// JUMANDIC), else kPosFields.
std::size_t pos_field_count(const std::vector<std::string>& field_names);

// Every name a column list may hold for these field names: surface, line,
// pos, then the fields' names (f0, f1, ... when there are none).
std::vector<std::string> column_names(const std::vector<std::string>& field_names);

// What a column list may name beyond the layouts' columns: counts and
// their conditions also take "unknown".
enum class ColumnSet { layout, counting };

// The names of a written list, "surface, lemma,pos": split at commas and
// trimmed; an empty name stays, for bind_columns to refuse in its place.
// None for a list of only white space.
std::vector<std::string> split_column_list(std::string_view list);

// The columns of `names`, bound once to the field indexes of a dictionary
// whose fields are `field_names`. Throws ColumnError saying what is wrong
// and listing the names there are; `as_written` is the list as the user
// wrote it, for the message (the names joined when not given).
std::vector<Column> bind_columns(const std::vector<std::string>& names,
                                 const std::vector<std::string>& field_names,
                                 ColumnSet set = ColumnSet::layout,
                                 std::string_view as_written = {});

// Reads "surface,lemma,pos" into columns: split_column_list, then
// bind_columns.
std::vector<Column> parse_columns(std::string_view list,
                                  const std::vector<std::string>& field_names,
                                  ColumnSet set = ColumnSet::layout);

// The columns' names, in order: to bind them again to another dictionary.
std::vector<std::string> column_names_of(const std::vector<Column>& columns);

// The names joined by ",", as parse_columns reads them.
std::string join_columns(const std::vector<Column>& columns);

// The value of column `column` (not surface or line) for `fields`: "*" for
// a field the word lacks.
std::string column_value(const Column& column,
                         const std::vector<std::string>& fields);

// A short Japanese gloss of a field name in the layout of `field_names`
// (語彙素 for UniDic's lemma, 原形 for IPADIC's), or "" for names it does
// not know. UniDic's sense when no names are given.
std::string_view field_gloss(std::string_view name,
                             const std::vector<std::string>& field_names = {});

}  // namespace sorvika
