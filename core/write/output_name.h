// Where a tagged file goes: beside its input, "_TAG" before ".txt".
#pragma once

#include <string>
#include <string_view>

namespace sorvika {

// True for a name ending in ".txt" in any case (.txt, .TXT, .Txt ...).
bool has_txt_ending(std::string_view name);

// a.txt -> a_TAG.txt, x.txt.txt -> x.txt_TAG.txt, notes.TXT -> notes_TAG.TXT,
// notes -> notes_TAG.txt. Never the input's own name.
std::string output_name(std::string_view input_name);

// The table's output: a.txt -> a_TAG.csv, notes.TXT -> notes_TAG.csv,
// b -> b_TAG.csv.
std::string table_output_name(std::string_view input_name);

}  // namespace sorvika
