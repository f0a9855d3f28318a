/*
 * Maps MeCab's binary files and reads its text settings. Each constructor maps its file, checks
 * the sizes stored in it against its length, and only then sets pointers or offsets into the
 * mapping, which are valid as long as map_ is. A refused file ends in broken, which throws. For
 * settings, parse_resource_lines reports a bad line in its result and leaves it to
 * read_resource_file to throw.
 */
#include "tag/mecab_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "errors.h"
#include "fs/paths.h"

#ifndef SORVIKA_MECAB_RC
#define SORVIKA_MECAB_RC ""
#endif

namespace sorvika {

namespace {

[[noreturn]] void broken(const std::filesystem::path& file, const std::string& why) {
  throw DictionaryError("The dictionary file " + in_quotes(path_to_utf8(file)) +
                        " cannot be used: " + why +
                        ". Install that dictionary again or choose another folder.");
}

// Compared directly and not with std::isspace, which depends on the locale and is undefined for a
// negative char, as UTF-8 bytes are where char is signed.
bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// The caller must have 72 readable bytes at `p`. The uint32 at offset 36 is skipped, and a charset
// without a NUL takes its whole 32 bytes.
DicHeader decode_dic_header(const char* p) {
  DicHeader h;
  // The file stores its size XORed with the magic number, so a wrong magic number shows up in
  // read_dic_header as a wrong size.
  h.size = load<std::uint32_t>(p) ^ kDicMagic;
  h.version = load<std::uint32_t>(p + 4);
  h.type = load<std::uint32_t>(p + 8);
  h.lexicon = load<std::uint32_t>(p + 12);
  h.left_size = load<std::uint32_t>(p + 16);
  h.right_size = load<std::uint32_t>(p + 20);
  h.double_array_bytes = load<std::uint32_t>(p + 24);
  h.token_bytes = load<std::uint32_t>(p + 28);
  h.feature_bytes = load<std::uint32_t>(p + 32);
  const std::string_view charset(p + 40, 32);
  h.charset.assign(charset.substr(0, charset.find('\0')));
  return h;
}

DicHeader read_dic_header(std::string_view bytes, const std::filesystem::path& file) {
  // MeCab refuses files under 100 bytes before it reads the header.
  if (bytes.size() < 100) broken(file, "it is too short to be a compiled dictionary");
  const DicHeader h = decode_dic_header(bytes.data());
  if (h.size != bytes.size()) broken(file, "its size does not match its header");
  if (h.version != kDicVersion) {
    broken(file, "it was compiled for version " + std::to_string(h.version) +
                     " of MeCab's format, not " + std::to_string(kDicVersion));
  }
  // Summed in 64 bits, so that large uint32 sizes cannot wrap round to the file's size.
  if (h.parts_bytes() != bytes.size()) broken(file, "its parts do not add up to its size");
  return h;
}

DictionaryFile::DictionaryFile(const std::filesystem::path& file) : map_(file) {
  header_ = read_dic_header(map_.bytes(), file);
  // A search reads unit 0 before anything else, so at least one unit must be there.
  if (header_.double_array_bytes % kDicUnitBytes != 0 ||
      header_.double_array_bytes < kDicUnitBytes ||
      header_.token_bytes % sizeof(DicToken) != 0) {
    broken(file, "its word index or tokens are cut short");
  }
  units_ = map_.data() + kDicHeaderBytes;
  // The double array's size is a multiple of 8 after a 72-byte header, so
  // the tokens are aligned within the page-aligned mapping.
  tokens_ = reinterpret_cast<const DicToken*>(units_ + header_.double_array_bytes);
  features_ = units_ + header_.double_array_bytes + header_.token_bytes;
}

std::optional<DicMatch> exact_match(std::string_view units, std::string_view key) {
  const std::size_t count = units.size() / kDicUnitBytes;
  const auto base = [&](std::uint32_t p) { return load<std::int32_t>(units.data() + kDicUnitBytes * p); };
  const auto check = [&](std::uint32_t p) {
    return load<std::uint32_t>(units.data() + kDicUnitBytes * p + 4);
  };
  if (count == 0) return std::nullopt;
  std::int32_t b = base(0);
  for (const char c : key) {
    // A byte's slot is the state's base plus the byte plus one; the unsigned cast makes 0xE3 count
    // as 227, not as a negative number. The slot belongs to this state only if its check holds the
    // same base.
    const std::uint32_t p = static_cast<std::uint32_t>(b) + static_cast<unsigned char>(c) + 1;
    if (p >= count) return std::nullopt;
    if (static_cast<std::uint32_t>(b) != check(p)) return std::nullopt;
    b = base(p);
  }
  // The slot at the base itself, which no byte reaches because of the plus one, marks the end of a
  // key.
  const std::uint32_t p = static_cast<std::uint32_t>(b);
  if (p >= count) return std::nullopt;
  const std::int32_t n = base(p);
  // An end slot stores its value as -value - 1, so that even 0 is negative: 5 << 8 | 3 is 1283,
  // stored as -1284, and means 3 tokens from index 5.
  if (static_cast<std::uint32_t>(b) == check(p) && n < 0) {
    return DicMatch{static_cast<std::uint32_t>(-n - 1), static_cast<std::uint32_t>(key.size())};
  }
  return std::nullopt;
}

MatrixFile::MatrixFile(const std::filesystem::path& file) : map_(file) {
  if (map_.size() < kMatrixHeaderBytes) {
    broken(file, "it is too short to be a connection matrix");
  }
  left_size_ = load<std::uint16_t>(map_.data());
  right_size_ = load<std::uint16_t>(map_.data() + 2);
  // The 64-bit factor keeps 65535 by 65535 costs from overflowing int. Sizes of 3 by 4 need 4 + 2
  // * 12 = 28 bytes.
  if (kMatrixHeaderBytes + 2 * std::uint64_t{left_size_} * right_size_ != map_.size()) {
    broken(file, "its size does not match its " + std::to_string(left_size_) + " by " +
                     std::to_string(right_size_) + " costs");
  }
  costs_ = reinterpret_cast<const std::int16_t*>(map_.data() + kMatrixHeaderBytes);
}

CharFile::CharFile(const std::filesystem::path& file) : map_(file) {
  if (map_.size() < 4) broken(file, "it is not a char.bin of MeCab's");
  const std::uint32_t count = load<std::uint32_t>(map_.data());
  // A CharInfo has 18 class bits, hence the limit on categories. With 11 of them the file must
  // have 4 + 352 + 262140 = 262496 bytes.
  if (count > 18 || map_.size() != 4 + kCharCategoryNameBytes * count + 4 * kCharInfoCount) {
    broken(file, "it is not a char.bin of MeCab's");
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view field(map_.data() + 4 + kCharCategoryNameBytes * i,
                                 kCharCategoryNameBytes);
    names_.emplace_back(field.substr(0, field.find('\0')));
  }
  infos_ = 4 + kCharCategoryNameBytes * count;
}

std::optional<std::vector<std::string>> read_mecab_lines(const std::filesystem::path& file) {
  std::ifstream in(os_path(file));
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

std::optional<std::string> read_resource_bytes(const std::filesystem::path& file) {
  std::ifstream in(os_path(file), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

ResourceSettings parse_resource_lines(const std::vector<std::string>& lines) {
  ResourceSettings settings;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Only the first character is looked at: a line of spaces or an indented '#' is not skipped
    // and needs an '='.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // The first '=' divides the line, so "a = b = c" gives the key "a" and the value "b = c";
    // spaces at the value's end are kept.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      settings.bad_line = i + 1;
      settings.bad_text = line;
      break;
    }
    std::size_t value_start = eq + 1;
    while (value_start < line.size() && is_c_space(line[value_start])) ++value_start;
    std::size_t key_end = eq;
    while (key_end > 0 && is_c_space(line[key_end - 1])) --key_end;
    settings.values.try_emplace(line.substr(0, key_end), line.substr(value_start));
  }
  return settings;
}

std::map<std::string, std::string> read_resource_file(const std::filesystem::path& file) {
  const auto lines = read_mecab_lines(file);
  if (!lines) {
    throw InputError("Cannot read " + in_quotes(path_to_utf8(file)) + ": it cannot be opened.");
  }
  ResourceSettings settings = parse_resource_lines(*lines);
  if (settings.bad_line != 0) {
    throw DictionaryError("MeCab cannot read " + in_quotes(path_to_utf8(file)) +
                          ": the line " + in_quotes(settings.bad_text) + " has no \"=\".");
  }
  return std::move(settings.values);
}

// Each round takes one name and leaves `i` on its comma or at the end. From `a.dic, "b,c.dic" x,`
// come a.dic and b,c.dic: the x is dropped, and the last comma leaves nothing to read. A space
// after that comma would give one more, empty name.
std::vector<std::string> split_mecab_list(std::string_view value) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    std::string name;
    if (i < value.size() && value[i] == '"') {
      // To the closing quote; "" stands for one quote. What follows the
      // closing quote up to the next comma is dropped.
      for (++i; i < value.size(); ++i) {
        if (value[i] == '"') {
          if (i + 1 >= value.size() || value[i + 1] != '"') {
            ++i;
            break;
          }
          ++i;
        }
        name += value[i];
      }
      i = std::min(value.find(',', i), value.size());
    } else {
      const std::size_t comma = std::min(value.find(',', i), value.size());
      name.assign(value.substr(i, comma - i));
      i = comma;
    }
    names.push_back(std::move(name));
    ++i;  // past the comma
  }
  return names;
}

std::filesystem::path default_resource_file() {
  // An empty HOME counts as unset; joined to the file name it would give a path in the current
  // folder.
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    const std::filesystem::path mine = std::filesystem::path(home) / ".mecabrc";
    if (std::ifstream(mine)) return mine;
  }
  if (const char* env = std::getenv("MECABRC"); env && env[0] != '\0') return env;
  return SORVIKA_MECAB_RC;
}

}  // namespace sorvika
