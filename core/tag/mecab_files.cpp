#include "tag/mecab_files.h"

#include <fstream>

#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

[[noreturn]] void broken(const std::filesystem::path& file, const std::string& why) {
  throw DictionaryError("The dictionary file " + in_quotes(path_to_utf8(file)) +
                        " cannot be used: " + why +
                        ". Install that dictionary again or choose another folder.");
}

constexpr std::size_t kCategoryNameBytes = 32;
constexpr std::size_t kCharInfos = 0xffff;

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

DicHeader read_dic_header(std::string_view bytes, const std::filesystem::path& file) {
  // MeCab refuses files under 100 bytes before it reads the header.
  if (bytes.size() < 100) broken(file, "it is too short to be a compiled dictionary");
  const char* p = bytes.data();
  if ((load_u32(p) ^ kDicMagic) != bytes.size()) {
    broken(file, "its size does not match its header");
  }
  DicHeader h;
  h.version = load_u32(p + 4);
  if (h.version != kDicVersion) {
    broken(file, "it was compiled for version " + std::to_string(h.version) +
                     " of MeCab's format, not " + std::to_string(kDicVersion));
  }
  h.type = load_u32(p + 8);
  h.lexicon = load_u32(p + 12);
  h.left_size = load_u32(p + 16);
  h.right_size = load_u32(p + 20);
  h.double_array_bytes = load_u32(p + 24);
  h.token_bytes = load_u32(p + 28);
  h.feature_bytes = load_u32(p + 32);
  const std::string_view charset(p + 40, 32);
  h.charset.assign(charset.substr(0, charset.find('\0')));
  if (std::uint64_t{kDicHeaderBytes} + h.double_array_bytes + h.token_bytes + h.feature_bytes !=
      bytes.size()) {
    broken(file, "its parts do not add up to its size");
  }
  return h;
}

DictionaryFile::DictionaryFile(const std::filesystem::path& file) : map_(file) {
  header_ = read_dic_header(map_.bytes(), file);
  if (header_.double_array_bytes % 8 != 0 || header_.double_array_bytes < 8 ||
      header_.token_bytes % sizeof(DicToken) != 0) {
    broken(file, "its word index or tokens are cut short");
  }
  units_ = map_.data() + kDicHeaderBytes;
  // The double array's size is a multiple of 8 after a 72-byte header, so
  // the tokens are aligned within the page-aligned mapping.
  tokens_ = reinterpret_cast<const DicToken*>(units_ + header_.double_array_bytes);
  features_ = units_ + header_.double_array_bytes + header_.token_bytes;
}

std::optional<DicMatch> DictionaryFile::exact(std::string_view key) const {
  std::int32_t b = unit_base(0);
  for (const char c : key) {
    const std::uint32_t p = static_cast<std::uint32_t>(b) + static_cast<unsigned char>(c) + 1;
    if (p >= header_.double_array_bytes / 8) return std::nullopt;
    if (static_cast<std::uint32_t>(b) != unit_check(p)) return std::nullopt;
    b = unit_base(p);
  }
  const std::uint32_t p = static_cast<std::uint32_t>(b);
  if (p >= header_.double_array_bytes / 8) return std::nullopt;
  const std::int32_t n = unit_base(p);
  if (static_cast<std::uint32_t>(b) == unit_check(p) && n < 0) {
    return DicMatch{static_cast<std::uint32_t>(-n - 1), static_cast<std::uint32_t>(key.size())};
  }
  return std::nullopt;
}

MatrixFile::MatrixFile(const std::filesystem::path& file) : map_(file) {
  if (map_.size() < 4) broken(file, "it is too short to be a connection matrix");
  left_size_ = load_u16(map_.data());
  right_size_ = load_u16(map_.data() + 2);
  if (4 + 2 * std::uint64_t{left_size_} * right_size_ != map_.size()) {
    broken(file, "its size does not match its " + std::to_string(left_size_) + " by " +
                     std::to_string(right_size_) + " costs");
  }
  costs_ = reinterpret_cast<const std::int16_t*>(map_.data() + 4);
}

CharFile::CharFile(const std::filesystem::path& file) : map_(file) {
  if (map_.size() < 4) broken(file, "it is not a char.bin of MeCab's");
  const std::uint32_t count = load_u32(map_.data());
  if (count > 18 || map_.size() != 4 + kCategoryNameBytes * count + 4 * kCharInfos) {
    broken(file, "it is not a char.bin of MeCab's");
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view field(map_.data() + 4 + kCategoryNameBytes * i, kCategoryNameBytes);
    names_.emplace_back(field.substr(0, field.find('\0')));
  }
  infos_ = 4 + kCategoryNameBytes * count;
}

std::map<std::string, std::string> read_resource_file(const std::filesystem::path& file) {
  std::ifstream in(os_path(file), std::ios::binary);
  if (!in) {
    throw InputError("Cannot read " + in_quotes(path_to_utf8(file)) + ": it cannot be opened.");
  }
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      throw DictionaryError("MeCab cannot read " + in_quotes(path_to_utf8(file)) +
                            ": the line " + in_quotes(line) + " has no \"=\".");
    }
    std::size_t value_start = eq + 1;
    while (value_start < line.size() && is_c_space(line[value_start])) ++value_start;
    std::size_t key_end = eq;
    while (key_end > 0 && is_c_space(line[key_end - 1])) --key_end;
    values.try_emplace(line.substr(0, key_end), line.substr(value_start));
  }
  return values;
}

}  // namespace sorvika
