// Where a tagged file goes: beside its input, "_TAG" before ".txt".
#pragma once

#include <string>
#include <string_view>

#include "fs/text_files.h"  // has_txt_ending, which these names follow

namespace sorvika {

// a.txt -> a_TAG.txt, x.txt.txt -> x.txt_TAG.txt, notes.TXT -> notes_TAG.TXT,
// notes -> notes_TAG.txt. Never the input's own name.
std::string output_name(std::string_view input_name);

// The table's output: a.txt -> a_TAG.csv, notes.TXT -> notes_TAG.csv,
// b -> b_TAG.csv.
std::string table_output_name(std::string_view input_name);

// The workbook's: a.txt -> a_TAG.xlsx.
std::string workbook_output_name(std::string_view input_name);

enum class OutputKind { text, table, workbook };
// The output name for an output of that kind.
std::string output_name(std::string_view input_name, OutputKind kind);

}  // namespace sorvika
