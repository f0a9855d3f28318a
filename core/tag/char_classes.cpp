/*
 * Reads the whole of a char.bin into memory, checks its length against its own class count, and
 * keeps a table of class names and a table with one mask of class bits per code point. The lookups
 * work from these tables alone, so the file is not touched after construction. A mask from of or
 * run_classes can be passed to names.
 */
#include "tag/char_classes.h"

#include <string_view>
#include <fstream>
#include <iterator>

#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

// char.bin: the number of classes (32-bit), each class's name in 32 bytes,
// then a 32-bit CharInfo for each of U+0000..U+FFFE, whose low 18 bits are
// the class bits (then the default class, length, group and invoke).
constexpr std::size_t kNameBytes = 32;
constexpr std::size_t kCodes = 0xffff;
constexpr std::uint32_t kClassBits = (1u << 18) - 1;

// Going through unsigned char keeps a byte of 0x80 or more from spreading its sign into the higher
// bits.
std::uint32_t word_at(const std::string& bytes, std::size_t at) {
  const auto b = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k]));
  };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

}  // namespace

CharClasses::CharClasses(const std::filesystem::path& file) {
  std::ifstream in(os_path(file), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  const auto bad = [&](const std::string& why) {
    return DictionaryError("Cannot read the character classes in " +
                           in_quotes(path_to_utf8(file)) + ": " + why + ".");
  };
  if (!in.eof() && !in) throw bad("it cannot be read");
  if (bytes.size() < 4) throw bad("it is not a char.bin of MeCab's");
  const std::uint32_t count = word_at(bytes, 0);
  // Two classes need 4 + 64 + 262140 = 262208 bytes. The limit of 18 gives each class its own bit
  // in kClassBits.
  if (count > 18 || bytes.size() != 4 + kNameBytes * count + 4 * kCodes) {
    throw bad("it is not a char.bin of MeCab's");
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* name = bytes.data() + 4 + kNameBytes * i;
    const std::string_view field(name, kNameBytes);
    // A name that fills its 32 bytes has no NUL; find then gives npos and the whole field is kept.
    names_.emplace_back(field.substr(0, field.find('\0')));
  }
  const std::size_t base = 4 + kNameBytes * count;
  map_.resize(kCodes);
  for (std::size_t c = 0; c < kCodes; ++c) map_[c] = word_at(bytes, base + 4 * c) & kClassBits;
  space_ = map_[0x20];
}

std::uint32_t CharClasses::of(char32_t c) const {
  return map_[c < kCodes ? c : 0];
}

std::uint32_t CharClasses::run_classes(char32_t c) const {
  const std::uint32_t bits = of(c);
  // One shared bit is enough: a character with several classes gives 0 if any of them is also a
  // class of U+0020.
  return (bits & space_) != 0 ? 0 : bits;
}

std::vector<std::string> CharClasses::names(std::uint32_t bits) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if ((bits >> i & 1u) != 0) out.push_back(names_[i]);
  }
  return out;
}

}  // namespace sorvika
