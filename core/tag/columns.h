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
  pos,      // the first four fields that are not "*", joined by "-"
  field,    // one feature field, by name or as f0, f1, ...
};

struct Column {
  std::string name;
  ColumnKind kind = ColumnKind::surface;
  int field = -1;  // the field's index, for ColumnKind::field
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

// The field names of the dictionary in `dicdir` (its dicrc).
std::vector<std::string> dictionary_field_names(const std::filesystem::path& dicdir);

// Every name a column list may hold for these field names: surface, line,
// pos, then the fields' names (f0, f1, ... when there are none).
std::vector<std::string> column_names(const std::vector<std::string>& field_names);

// Reads "surface,lemma,pos" into columns. Throws ColumnError saying what
// is wrong and listing the names there are.
std::vector<Column> parse_columns(std::string_view list,
                                  const std::vector<std::string>& field_names);

// The names joined by ",", as parse_columns reads them.
std::string join_columns(const std::vector<Column>& columns);

// The value of column `column` (not surface or line) for `fields`: "*" for
// a field the word lacks.
std::string column_value(const Column& column,
                         const std::vector<std::string>& fields);

// A short Japanese gloss of a UniDic field name (語彙素 for lemma), or ""
// for names it does not know.
std::string_view field_gloss(std::string_view name);

}  // namespace sorvika
