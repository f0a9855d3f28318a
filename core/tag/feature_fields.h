// Splitting MeCab feature strings into their comma-separated fields: the
// one splitter for the modes' tokens, the layouts' columns and own words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvika {

enum class FieldQuotes {
  // Split at every comma, quotes and all: the modes' tokens.
  ignored,
  // As MeCab reads its CSV: a field that starts with a double quote runs
  // to the closing one ("" inside stands for one quote) and may hold
  // commas; anything after the closing quote up to the comma stays with it.
  honoured,
};

// The fields of `feature` as they stand in it (quotes kept); empty fields
// stay, and an empty string is one empty field.
std::vector<std::string_view> split_feature(std::string_view feature, FieldQuotes quotes);

// A field's value: without the double quotes around it, "" in it as one.
std::string field_value(std::string_view field);

// The values of the fields of a feature string, quotes honoured.
std::vector<std::string> feature_fields(std::string_view feature);

}  // namespace sorvika
