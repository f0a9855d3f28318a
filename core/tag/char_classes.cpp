/*
 * Looks characters up in a mapped char.bin; the classes of U+0020 are kept in space_, and
 * run_classes gives 0 for a character that shares one of them.
 */
#include "tag/char_classes.h"

namespace sorvika {

CharClasses::CharClasses(const std::filesystem::path& file) : chars_(file) {
  space_ = chars_.info(0x20).classes();
}

std::uint32_t CharClasses::of(char32_t c) const {
  return chars_.info(c < 0xffff ? static_cast<std::uint32_t>(c) : 0).classes();
}

std::uint32_t CharClasses::run_classes(char32_t c) const {
  const std::uint32_t bits = of(c);
  return (bits & space_) != 0 ? 0 : bits;
}

std::vector<std::string> CharClasses::names(std::uint32_t bits) const {
  std::vector<std::string> out;
  const std::vector<std::string>& names = chars_.names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Bits of 5, binary 101, pick the names at indexes 0 and 2.
    if ((bits >> i & 1u) != 0) out.push_back(names[i]);
  }
  return out;
}

}  // namespace sorvika
