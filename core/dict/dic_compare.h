// Proving a renumbered dictionary gives the same analyses as its source.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sorvika {

// A few hundred lines of Japanese of many kinds (kanji, kana, katakana
// loan words, numbers, Latin letters, symbols, unknown words), built into
// the program to check a renumbered copy with.
extern const std::string_view kCheckSample;

// Analyses every line of `text` with the dictionaries in `a` and `b` and
// compares MeCab's whole default output, -Owakati and the 3 best
// analyses. Returns "" when all are the same, else which line and output
// differ. Throws DictionaryError when MeCab cannot load either.
std::string compare_analyses(const std::filesystem::path& a,
                             const std::filesystem::path& b,
                             std::string_view text);

}  // namespace sorvika
