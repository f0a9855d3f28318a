/*
 * Cuts a feature string into views that live only as long as the caller's buffer, then, in
 * feature_fields, turns each into an owned value, so both steps must agree on where a quoted field
 * closes.
 */
#include "tag/feature_fields.h"

namespace sorvika {

std::vector<std::string_view> split_feature(std::string_view feature, FieldQuotes quotes) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  const std::size_t n = feature.size();
  // "a," gives "a" and "": after the last comma the loop runs once more with i equal to n.
  for (;;) {
    const std::size_t start = i;
    if (quotes == FieldQuotes::honoured && i < n && feature[i] == '"') {
      ++i;
      while (i < n) {
        if (feature[i] == '"') {
          if (i + 1 < n && feature[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    }
    while (i < n && feature[i] != ',') ++i;
    fields.push_back(feature.substr(start, i - start));
    if (i >= n) break;
    ++i;  // the comma
  }
  return fields;
}

std::string field_value(std::string_view field) {
  if (field.empty() || field.front() != '"') return std::string(field);
  std::string value;
  // Starts past the opening quote: "a""b"c becomes a"bc, and a field that is never closed runs to
  // its end.
  std::size_t i = 1;
  while (i < field.size()) {
    if (field[i] == '"') {
      if (i + 1 < field.size() && field[i + 1] == '"') {
        value += '"';
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    value += field[i++];
  }
  // Anything between the closing quote and the comma stays with it.
  value.append(field.substr(std::min(i, field.size())));
  return value;
}

std::vector<std::string> feature_fields(std::string_view feature) {
  std::vector<std::string> values;
  for (const std::string_view field : split_feature(feature, FieldQuotes::honoured)) {
    values.push_back(field_value(field));
  }
  return values;
}

}  // namespace sorvika
