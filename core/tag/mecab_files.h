// MeCab's compiled dictionary files, read in place from their mappings:
// sys.dic, unk.dic and user dictionaries (a header, a double array, tokens
// and features), matrix.bin (connection costs) and char.bin (character
// classes), and the resource files (dicrc, mecabrc) with MeCab's own rules.
// The layouts are those MeCab 0.996 writes, little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/mapped_file.h"

namespace sorvika {

// The files of a compiled dictionary's folder, as MeCab opens them.
inline constexpr std::array<const char*, 5> kDictionaryFiles = {
    "sys.dic", "unk.dic", "matrix.bin", "char.bin", "dicrc"};
// Those of them MeCab maps: all but the dicrc, which it reads as text.
inline constexpr std::span<const char* const> kMappedDictionaryFiles(kDictionaryFiles.data(), 4);

// The file a renumbered copy of UniDic holds beside its compiled files:
// where it came from, and its maps. Its IDs are ordered by use.
inline constexpr const char* kRenumberedMarker = "sorvika-renumbered.txt";

// A little-endian load from a mapping: load<std::uint32_t>(p).
template <typename T>
T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One entry's analysis data: MeCab's Token (16 bytes in the file).
struct DicToken {
  std::uint16_t left_id;
  std::uint16_t right_id;
  std::uint16_t pos_id;
  std::int16_t cost;
  std::uint32_t feature;   // offset into the feature area
  std::uint32_t compound;
};
static_assert(sizeof(DicToken) == 16);

// A token from bytes that need not be aligned (a piece read from a file).
inline DicToken load_token(const char* p) {
  DicToken t;
  std::memcpy(&t, p, sizeof t);
  return t;
}

// A double-array unit: base (int32), then check (uint32).
inline constexpr std::size_t kDicUnitBytes = 8;

// A double-array match: the entry's tokens and the key's length in bytes.
struct DicMatch {
  std::uint32_t value;   // token index << 8 | token count
  std::uint32_t length;
};

// The match of `key` exactly in the double array `units`, if any (MeCab's
// exactMatchSearch); a state outside the array matches nothing.
std::optional<DicMatch> exact_match(std::string_view units, std::string_view key);

inline constexpr std::uint32_t kDicMagic = 0xef718f77u;
inline constexpr std::uint32_t kDicVersion = 102;
// Ten uint32 and a 32-byte charset.
inline constexpr std::size_t kDicHeaderBytes = 10 * 4 + 32;

// The header of a compiled dictionary file (sys.dic, unk.dic, a user
// dictionary).
struct DicHeader {
  std::uint32_t size = 0;       // the file's, as the magic number gives it
  std::uint32_t version = 0;
  std::uint32_t type = 0;       // 0 system, 1 user, 2 unknown words
  std::uint32_t lexicon = 0;    // entries
  std::uint32_t left_size = 0;  // the matrix's sizes it was made for
  std::uint32_t right_size = 0;
  std::uint32_t double_array_bytes = 0;
  std::uint32_t token_bytes = 0;
  std::uint32_t feature_bytes = 0;
  std::string charset;

  std::uint64_t tokens_at() const { return kDicHeaderBytes + std::uint64_t{double_array_bytes}; }
  std::uint64_t features_at() const { return tokens_at() + token_bytes; }
  // What the header and its three parts take: the file's size when whole.
  std::uint64_t parts_bytes() const { return features_at() + feature_bytes; }
};

// The fields of the kDicHeaderBytes at `p` as they stand, unchecked, for a
// reader that checks them and words its refusals itself.
DicHeader decode_dic_header(const char* p);

// Reads a header from the first bytes of `bytes` (the whole file, whose
// size the magic number encodes). Throws DictionaryError naming `file`.
DicHeader read_dic_header(std::string_view bytes, const std::filesystem::path& file);

class DictionaryFile {
 public:
  // Maps `file` and checks its header and sizes as MeCab does. Throws
  // DictionaryError naming the file.
  explicit DictionaryFile(const std::filesystem::path& file);

  const DicHeader& header() const { return header_; }
  const std::filesystem::path& path() const { return map_.path(); }

  // Every key of the double array that is a prefix of `key[0, length)`,
  // shortest first, appended to `out` (MeCab's commonPrefixSearch). Trusts
  // a file that check_dictionary_files passed: every state it reaches lies
  // inside the array.
  template <typename Out>
  void prefixes(const char* key, std::size_t length, Out& out) const {
    prefixes_from(root(), key, 0, length, out);
  }

  // The same search from the state `b` that the search stands in after
  // `key[0, from)`, having found nothing there.
  template <typename Out>
  void prefixes_from(std::int32_t b, const char* key, std::size_t from, std::size_t length,
                     Out& out) const {
    for (std::size_t i = from; i < length; ++i) {
      leaf_at(b, i, out);
      if (!step(b, key[i])) return;
    }
    leaf_at(b, length, out);
  }

  // Where a search stands after the bytes `key[0, length)`, if it finds
  // no key on the way and does not fall out of the array: what a search
  // of a longer key can go on from.
  enum class Walk : std::uint8_t { on = 1, out, found };  // 0 for none yet
  Walk walk(const char* key, std::size_t length, std::int32_t& b) const {
    b = root();
    for (std::size_t i = 0; i < length; ++i) {
      if (is_leaf(b)) return Walk::found;
      if (!step(b, key[i])) return Walk::out;
    }
    return Walk::on;
  }

  // The match of `key` exactly, if any (MeCab's exactMatchSearch).
  std::optional<DicMatch> exact(std::string_view key) const {
    return exact_match(double_array(), key);
  }

  const DicToken* tokens(const DicMatch& m) const { return tokens_ + (m.value >> 8); }
  static std::size_t token_count(const DicMatch& m) { return m.value & 0xff; }
  const DicToken* token_array() const { return tokens_; }
  std::size_t token_total() const { return header_.token_bytes / sizeof(DicToken); }
  const char* feature(const DicToken& t) const { return features_ + t.feature; }
  std::string_view double_array() const { return {units_, header_.double_array_bytes}; }

 private:
  MappedFile map_;
  DicHeader header_;
  const char* units_ = nullptr;
  const DicToken* tokens_ = nullptr;
  const char* features_ = nullptr;

  std::int32_t unit_base(std::uint32_t p) const {
    return load<std::int32_t>(units_ + kDicUnitBytes * std::size_t{p});
  }
  std::uint32_t unit_check(std::uint32_t p) const {
    return load<std::uint32_t>(units_ + kDicUnitBytes * std::size_t{p} + 4);
  }
  std::int32_t root() const { return unit_base(0); }
  // Moves the search in state `b` on by the byte `c`; false where no key
  // goes on that way.
  bool step(std::int32_t& b, char c) const {
    const std::uint32_t p = static_cast<std::uint32_t>(b) + static_cast<unsigned char>(c) + 1;
    if (static_cast<std::uint32_t>(b) != unit_check(p)) return false;
    b = unit_base(p);
    return true;
  }
  bool is_leaf(std::int32_t b) const {
    const std::uint32_t p = static_cast<std::uint32_t>(b);
    return static_cast<std::uint32_t>(b) == unit_check(p) && unit_base(p) < 0;
  }
  template <typename Out>
  void leaf_at(std::int32_t b, std::size_t length, Out& out) const {
    const std::uint32_t p = static_cast<std::uint32_t>(b);
    const std::int32_t n = unit_base(p);
    if (static_cast<std::uint32_t>(b) == unit_check(p) && n < 0) {
      const auto value = static_cast<std::uint32_t>(-n - 1);
      // Its tokens are read once the search is over: ask for them now.
      __builtin_prefetch(tokens_ + (value >> 8));
      out.push_back(DicMatch{value, static_cast<std::uint32_t>(length)});
    }
  }
};

// matrix.bin: its two sizes (uint16 each), then the costs (int16 each).
inline constexpr std::size_t kMatrixHeaderBytes = 4;

// matrix.bin: the connection cost of a left word's right ID and a right
// word's left ID.
class MatrixFile {
 public:
  explicit MatrixFile(const std::filesystem::path& file);
  std::uint16_t left_size() const { return left_size_; }
  std::uint16_t right_size() const { return right_size_; }
  // The costs, indexed [right_id of the left word + left_size * left_id of
  // the right word].
  const std::int16_t* costs() const { return costs_; }
  int cost(std::uint16_t left_word_right_id, std::uint16_t right_word_left_id) const {
    return load<std::int16_t>(reinterpret_cast<const char*>(
        costs_ + left_word_right_id + std::size_t{left_size_} * right_word_left_id));
  }

 private:
  MappedFile map_;
  std::uint16_t left_size_ = 0;
  std::uint16_t right_size_ = 0;
  const std::int16_t* costs_ = nullptr;
};

// MeCab's CharInfo, as char.bin stores it for each of U+0000..U+FFFE.
struct CharInfo {
  std::uint32_t bits = 0;
  std::uint32_t classes() const { return bits & ((1u << 18) - 1); }
  std::uint32_t default_class() const { return bits >> 18 & 0xff; }
  std::uint32_t length() const { return bits >> 26 & 0xf; }
  bool group() const { return (bits >> 30 & 1) != 0; }
  bool invoke() const { return (bits >> 31 & 1) != 0; }
  bool kind_of(CharInfo other) const { return (classes() & other.classes()) != 0; }
};

// char.bin: the category count (uint32), each category's name in 32 bytes
// (NUL-padded), then a CharInfo (uint32) for each of U+0000..U+FFFE.
inline constexpr std::size_t kCharCategoryNameBytes = 32;
inline constexpr std::size_t kCharInfoCount = 0xffff;

class CharFile {
 public:
  // Throws DictionaryError naming the file.
  explicit CharFile(const std::filesystem::path& file);
  const std::vector<std::string>& names() const { return names_; }
  // The file holds U+0000..U+FFFE. MeCab reads U+FFFF's one entry past
  // them, where the mapping's page is zero: no class at all.
  CharInfo info(std::uint32_t code) const {
    return code < kCharInfoCount
               ? CharInfo{load<std::uint32_t>(map_.data() + infos_ + 4 * std::size_t{code})}
               : CharInfo{};
  }

 private:
  MappedFile map_;
  std::vector<std::string> names_;
  std::size_t infos_ = 0;
};

// A text file of MeCab's (dicrc, mecabrc, pos-id.def) as MeCab reads it:
// opened in text mode, its lines as std::getline gives them. Nothing when
// it cannot be opened.
std::optional<std::vector<std::string>> read_mecab_lines(const std::filesystem::path& file);

// A file's bytes as they stand, for what text mode would hide from the
// reader (a byte-order mark, CRs). Nothing when it cannot be opened.
std::optional<std::string> read_resource_bytes(const std::filesystem::path& file);

// The settings of a resource file's lines as MeCab's Param::load reads
// them: "key = value", the key trimmed at its right and the value at its
// left; empty lines and those that start with ';' or '#' are skipped; a
// key keeps its first value.
struct ResourceSettings {
  std::map<std::string, std::string> values;
  // The first line that is none of those and has no '=' (1 for the first
  // line), where MeCab stops with "format error" and loads nothing; 0 when
  // there is none. `values` holds the lines before it.
  std::size_t bad_line = 0;
  std::string bad_text;
};
ResourceSettings parse_resource_lines(const std::vector<std::string>& lines);

// A resource file's settings (parse_resource_lines). Throws DictionaryError
// naming the file for a line without '=', InputError when it cannot be read.
std::map<std::string, std::string> read_resource_file(const std::filesystem::path& file);

// The names of a list setting such as "userdic = a.dic,b.dic", split as
// MeCab splits it (tokenizeCSV): at commas, spaces and tabs before a name
// dropped, a name in double quotes taken whole ("" inside for a quote);
// an empty name between two commas is kept, a comma at the end ends it.
std::vector<std::string> split_mecab_list(std::string_view value);

// The resource file MeCab reads when none is named: ~/.mecabrc when it can
// be opened, else $MECABRC, else the system's that MeCab was built with.
// Empty when there is none.
std::filesystem::path default_resource_file();

}  // namespace sorvika
