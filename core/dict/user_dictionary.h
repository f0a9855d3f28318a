// Compiling own words into a MeCab user dictionary with libmecab's own
// compiler, in-process. That compiler ends the whole process (or crashes)
// on input it cannot take, and the window runs it too, so everything it
// reads is checked here before it is called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tag/mecab_model.h"

namespace sorvika {

// The longest entry line MeCab's compiler reads whole: it reads each line
// into an 8,192-byte buffer, its NUL included, and a longer line silently
// ends its reading of the file there.
inline constexpr std::size_t kMaxEntryBytes = 8191;

// Throws DictionaryError, saying what is wrong, when MeCab's compiler would
// end the process, crash or drop an entry on `source` (lines of
// "surface,left,right,cost,features") for the dictionary in `dicdir`: a
// line too long, empty or not of five fields, ids outside the dictionary's
// matrix, or a dictionary folder whose dicrc, matrix.def or pos-id.def the
// compiler cannot take.
void check_compiler_input(const std::filesystem::path& dicdir, std::string_view source);

// Compiles `source` (checked with check_compiler_input first) into the
// user dictionary `out` for `model`'s dictionary, and checks that it holds
// every line. Throws DictionaryError or OutputError.
void compile_user_dictionary(const MecabModel& model, const std::string& source,
                             const std::filesystem::path& out);

// MeCab's own first check of a compiled dictionary: its size, XOR a magic
// number, then the format's version.
bool has_dictionary_header(const std::filesystem::path& dic);

// The number of entries a compiled dictionary's header gives.
std::optional<std::uint32_t> dictionary_entry_count(const std::filesystem::path& dic);

}  // namespace sorvika
