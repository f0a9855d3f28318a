/*
 * Derives an output's file name from its input's: a .txt ending moves behind "_TAG" or gives way
 * to the new ending, other names are extended whole, and the overload taking a kind picks the
 * form.
 */
#include "write/output_name.h"

namespace sorvika {

std::string output_name(std::string_view input_name) {
  std::string name(input_name);
  if (has_txt_ending(name)) {
    name.insert(name.size() - 4, "_TAG");
  } else {
    name += "_TAG.txt";
  }
  return name;
}

std::string table_output_name(std::string_view input_name) {
  std::string name(input_name);
  // Other endings stay in the name: data.csv gives data.csv_TAG.csv.
  if (has_txt_ending(name)) name.resize(name.size() - 4);
  return name + "_TAG.csv";
}

std::string workbook_output_name(std::string_view input_name) {
  std::string name(input_name);
  if (has_txt_ending(name)) name.resize(name.size() - 4);
  return name + "_TAG.xlsx";
}

std::string output_name(std::string_view input_name, OutputKind kind) {
  switch (kind) {
    case OutputKind::table: return table_output_name(input_name);
    case OutputKind::workbook: return workbook_output_name(input_name);
    default: return output_name(input_name);
  }
}

}  // namespace sorvika
