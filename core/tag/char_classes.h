// The character classes of a MeCab dictionary, read from its char.bin: the
// classes by which MeCab itself chains characters into runs when it groups
// unknown words, so that the run cutter always agrees with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tag/mecab_files.h"

namespace sorvika {

class CharClasses {
 public:
  // Maps `file` (a dictionary's char.bin). Throws DictionaryError when it
  // is not of MeCab's format, InputError when it cannot be read.
  explicit CharClasses(const std::filesystem::path& file);

  // The class bits of code point `c` as the file gives them (MeCab looks
  // past U+FFFE, and at invalid bytes, as at U+0000). Two characters chain
  // into one run when they share a bit.
  std::uint32_t of(char32_t c) const;

  // The same, but 0 for a character of the class of U+0020, which MeCab
  // skips as white space before each word and so never scans as a run.
  std::uint32_t run_classes(char32_t c) const;

  // The names of the classes set in `bits`, in the file's order.
  std::vector<std::string> names(std::uint32_t bits) const;

 private:
  CharFile chars_;
  std::uint32_t space_ = 0;
};

}  // namespace sorvika
