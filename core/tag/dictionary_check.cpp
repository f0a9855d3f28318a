/*
 * Checks a compiled dictionary's files before they are loaded, so that an index, ID or offset
 * leading outside its file is reported with the file's name. check_dictionary_once looks in the
 * user cache for a record of the same paths, sizes and times and, without one, runs
 * check_dictionary_files and leaves a record. That check reads matrix.bin first, because the
 * dictionaries' sizes and IDs are held against it, and unk.dic before char.bin, whose categories
 * are looked up in its word index. The other functions read settings and the charset.
 */
#include "tag/dictionary_check.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "fs/content_hash.h"
#include "fs/paths.h"
#include "fs/user_cache.h"
#include "tag/mecab_files.h"

namespace sorvika {

namespace {

// A state's transitions go to base + byte + 1, byte 0 to 255.
constexpr std::int64_t kLabels = 256;

// 12345 -> "12,345", as messages show counts.
std::string grouped(std::uint64_t n) {
  // A comma goes in where the digits left are a multiple of three: for 12345 that is at i = 2,
  // with three left.
  const std::string digits = std::to_string(n);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

[[noreturn]] void damaged(const std::filesystem::path& file, const std::string& what) {
  throw DictionaryError(in_quotes(path_to_utf8(file)) + " is damaged: " + what +
                        ". Unpack or install the dictionary again.");
}

// A file read in order, a piece at a time, so that checking a dictionary
// of hundreds of megabytes holds a megabyte of it.
class Reader {
 public:
  explicit Reader(const std::filesystem::path& file) : file_(file), in_(file, std::ios::binary) {
    if (!in_) {
      throw DictionaryError("Cannot open " + in_quotes(path_to_utf8(file)) +
                            " to check it. Unpack or install the dictionary again.");
    }
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::uint64_t>(in_.tellg());
    in_.seekg(0);
  }
  std::uint64_t size() const { return size_; }
  std::uint64_t offset() const { return offset_; }

  // The next `n` bytes into `out`.
  void read(std::string& out, std::size_t n) {
    // Gives all n bytes or throws, so callers need not handle a short piece. The string is resized
    // each time, so one can serve for a whole file.
    out.resize(n);
    if (n != 0 && !in_.read(out.data(), static_cast<std::streamsize>(n))) {
      damaged(file_, "it ends early, at byte " + grouped(size_));
    }
    offset_ += n;
  }
  void seek(std::uint64_t offset) {
    // Clears the flags an earlier read may have left, since a stream that has failed does not
    // seek.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    offset_ = offset;
  }

 private:
  std::filesystem::path file_;
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;
};

// Later checks count on what is settled here: the parts add up to the file's size, and the word
// index is a whole number of units with at least the root in it. On return the reader stands just
// after the header, where check_double_array starts to read.
DicHeader read_header(Reader& in, const std::filesystem::path& file) {
  if (in.size() < 100) damaged(file, "it is too short to be a dictionary");
  std::string h;
  in.read(h, kDicHeaderBytes);
  const DicHeader d = decode_dic_header(h.data());
  if (d.size != in.size()) {
    damaged(file, "its header does not match its size of " + grouped(in.size()) + " bytes");
  }
  if (d.version != kDicVersion) {
    damaged(file, "it was compiled for another version of MeCab (" +
                      std::to_string(d.version) + ")");
  }
  if (d.parts_bytes() != in.size()) {
    damaged(file, "its parts do not add up to its size of " + grouped(in.size()) + " bytes");
  }
  if (d.double_array_bytes % kDicUnitBytes != 0 || d.double_array_bytes < kDicUnitBytes) {
    damaged(file, "its word index has a size of " + grouped(d.double_array_bytes) + " bytes");
  }
  return d;
}

// What MeCab can reach in a double array: from the root and from every
// unit that can be a transition (its check names a state within 256 units
// before it), the next state's 257 units must lie inside the array; a leaf
// (a unit checked by itself, with a negative base) names a token range
// that must lie inside the token array.
void check_double_array(Reader& in, const std::filesystem::path& file,
                        const DicHeader& d, std::uint64_t tokens) {
  const std::int64_t units = d.double_array_bytes / kDicUnitBytes;
  // A state can be asked for the units from base to base + 256, so in an array of 1000 units the
  // highest base that fits is 743.
  const auto state_fits = [&](std::int64_t base) {
    return base >= 0 && base + kLabels < units;
  };
  constexpr std::size_t kChunkUnits = 1 << 16;
  std::string chunk;
  for (std::int64_t first = 0; first < units;) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(kChunkUnits, units - first));
    in.read(chunk, n * kDicUnitBytes);
    for (std::size_t k = 0; k < n; ++k) {
      const std::int64_t p = first + static_cast<std::int64_t>(k);
      const std::int64_t base = load<std::int32_t>(chunk.data() + k * kDicUnitBytes);
      const std::int64_t check = load<std::uint32_t>(chunk.data() + k * kDicUnitBytes + 4);
      // The transition for byte c sits at base + c + 1 and holds that base as its check. Unit 198
      // with check 100 gives 98 here, so it is the transition for byte 97. A difference of 0 marks
      // a unit checked by itself. The 64-bit signed type keeps the subtraction from wrapping when
      // check is larger than p.
      const std::int64_t from = p - check;
      if (p == 0 && !state_fits(base)) {
        damaged(file, "its word index starts outside itself");
      }
      if (from >= 1 && from <= kLabels && !state_fits(base)) {
        damaged(file, "unit " + grouped(static_cast<std::uint64_t>(p)) +
                          " of its word index leads outside the index");
      }
      if (from == 0 && base < 0) {
        // A leaf's base is -(start * 256 + count) - 1. For -771 the value is 770, so start is 3
        // and count is 2: tokens 3 and 4, which needs at least five tokens in the file.
        const std::uint64_t value = static_cast<std::uint64_t>(-(base + 1));
        const std::uint64_t start = value >> 8;
        const std::uint64_t count = value & 0xff;
        if (start + count > tokens) {
          damaged(file, "unit " + grouped(static_cast<std::uint64_t>(p)) +
                            " of its word index names tokens past its " +
                            grouped(tokens));
        }
      }
    }
    first += static_cast<std::int64_t>(n);
  }
}

// The offset of the last NUL in the feature area plus one: a feature
// offset below it ends inside the area. 0 when the area holds none.
std::uint64_t features_end(Reader& in, std::uint64_t start, std::uint64_t size) {
  std::string piece;
  std::uint64_t end = size;
  // Searches backwards a piece at a time, so an area that ends with a NUL is settled by its last
  // piece. end - n is where the piece starts in the area, and the 1 added steps past the NUL
  // found.
  while (end > 0) {
    const std::uint64_t n = std::min<std::uint64_t>(end, 1 << 16);
    in.seek(start + end - n);
    in.read(piece, static_cast<std::size_t>(n));
    const auto nul = piece.rfind('\0');
    if (nul != std::string::npos) return end - n + nul + 1;
    end -= n;
  }
  return 0;
}

void check_tokens(Reader& in, const std::filesystem::path& file, const DicHeader& d,
                  std::uint32_t matrix_lsize, std::uint32_t matrix_rsize) {
  const std::uint64_t tokens = d.token_bytes / sizeof(DicToken);
  const std::uint64_t feature_end = features_end(in, d.features_at(), d.feature_bytes);
  // features_end has moved the reader into the feature area, so this seek must come after it.
  in.seek(d.tokens_at());
  constexpr std::size_t kChunkTokens = 1 << 16;
  std::string chunk;
  for (std::uint64_t first = 0; first < tokens;) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(kChunkTokens, tokens - first));
    in.read(chunk, n * sizeof(DicToken));
    for (std::size_t k = 0; k < n; ++k) {
      const DicToken t = load_token(chunk.data() + k * sizeof(DicToken));
      const std::uint64_t index = first + k;
      // The matrix is indexed by the left word's right ID and the right
      // word's left ID.
      const std::uint32_t left = t.left_id;
      const std::uint32_t right = t.right_id;
      if (left >= matrix_rsize || right >= matrix_lsize) {
        damaged(file, "token " + grouped(index) + " has context IDs " +
                          std::to_string(left) + " and " + std::to_string(right) +
                          ", past its matrix of " + std::to_string(matrix_lsize) +
                          " by " + std::to_string(matrix_rsize));
      }
      // A feature's text runs to its NUL, so an offset below feature_end has one at or after it.
      // In an area without a NUL feature_end is 0, and the first token is refused.
      if (t.feature >= feature_end) {
        damaged(file, "token " + grouped(index) + " points past its features");
      }
    }
    first += n;
  }
}

// The matrix's two sizes: lsize bounds the right ID of the left word, rsize the left ID of the
// right word.
struct MatrixSize {
  std::uint32_t lsize = 0;
  std::uint32_t rsize = 0;
};

// After the header come lsize times rsize costs of two bytes each, so a 3 by 4 matrix has 24 bytes
// of them. The product is taken in 64 bits because two sizes near 65535 give more than 32 bits
// hold.
MatrixSize check_matrix(const std::filesystem::path& file) {
  Reader in(file);
  std::string h;
  if (in.size() < kMatrixHeaderBytes) damaged(file, "it is too short to be a matrix");
  in.read(h, kMatrixHeaderBytes);
  const MatrixSize m{load<std::uint16_t>(h.data()), load<std::uint16_t>(h.data() + 2)};
  // The sentence's start and end are looked up at IDs 0.
  if (m.lsize == 0 || m.rsize == 0 ||
      kMatrixHeaderBytes + 2 * std::uint64_t{m.lsize} * m.rsize != in.size()) {
    damaged(file, "its size does not match its " + std::to_string(m.lsize) + " by " +
                      std::to_string(m.rsize) + " costs");
  }
  return m;
}

// A dictionary file (sys.dic, unk.dic, a user dictionary), checked against
// the matrix; returns its word index when `keep_index` (for looking up the
// unknown-word categories).
DicHeader check_dic(const std::filesystem::path& file, const MatrixSize& matrix,
                    std::string* keep_index = nullptr) {
  Reader in(file);
  const DicHeader d = read_header(in, file);
  if (d.left_size != matrix.lsize || d.right_size != matrix.rsize) {
    damaged(file, "its context sizes " + std::to_string(d.left_size) + " by " +
                      std::to_string(d.right_size) + " differ from its matrix's " +
                      std::to_string(matrix.lsize) + " by " +
                      std::to_string(matrix.rsize));
  }
  check_double_array(in, file, d, d.token_bytes / sizeof(DicToken));
  if (keep_index) {
    // The pass over the units has read past the index, so it is read again, whole, from just after
    // the header. It is kept only once it has passed, and check_char_classes then searches a
    // checked index.
    in.seek(kDicHeaderBytes);
    in.read(*keep_index, d.double_array_bytes);
  }
  check_tokens(in, file, d, matrix.lsize, matrix.rsize);
  return d;
}

// Ties char.bin to unk.dic: each category needs an entry there, and each character's default class
// must be one of the categories. A missing entry is reported against unk.dic, the file that lacks
// it.
void check_char_classes(const std::filesystem::path& file, const std::string& unk_index,
                        const std::filesystem::path& unk_file) {
  Reader in(file);
  std::string h;
  if (in.size() < 4) damaged(file, "it is too short to hold character classes");
  in.read(h, 4);
  const std::uint64_t categories = load<std::uint32_t>(h.data());
  // The count comes straight from the file, so it is held against the file's size before it
  // decides how much to read. It is 64 bits wide to keep the product from wrapping.
  if (4 + categories * kCharCategoryNameBytes + 4 * kCharInfoCount != in.size()) {
    damaged(file, "its size does not match its " + grouped(categories) + " categories");
  }
  std::string names;
  in.read(names, static_cast<std::size_t>(categories * kCharCategoryNameBytes));
  for (std::uint64_t i = 0; i < categories; ++i) {
    const char* name = names.data() + i * kCharCategoryNameBytes;
    const std::size_t length = strnlen(name, kCharCategoryNameBytes);
    if (length == kCharCategoryNameBytes) {
      damaged(file, "the name of category " + std::to_string(i) + " has no end");
    }
    if (!exact_match(unk_index, std::string_view(name, length))) {
      damaged(unk_file, "it has no unknown-word entry for the character category " +
                            in_quotes(std::string_view(name, length)));
    }
  }
  std::string infos;
  in.read(infos, 4 * kCharInfoCount);
  for (std::size_t c = 0; c < kCharInfoCount; ++c) {
    const std::uint32_t default_type = CharInfo{load<std::uint32_t>(infos.data() + 4 * c)}.default_class();
    if (default_type >= categories) {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      damaged(file, std::string("the class of ") + code + " names category " +
                        std::to_string(default_type) + " of " + grouped(categories));
    }
  }
}

// What a dictionary that passed is remembered by: each file's place, size
// and modification time.
std::string identity_of(const std::vector<std::filesystem::path>& files) {
  // This line is part of the text that is hashed and compared, so changing it makes existing
  // records stop matching. Its newline also stands before the first file's path, where
  // forget_checks_of looks for one.
  std::string id = "sorvika dictionary check 1\n";
  for (const auto& file : files) {
    std::error_code ec;
    auto where = std::filesystem::weakly_canonical(file, ec);
    if (ec) where = file;
    const auto size = std::filesystem::file_size(file, ec);
    // An empty result means a file could not be identified, as when it is missing;
    // check_dictionary_once then neither looks for a record nor leaves one.
    if (ec) return {};
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) return {};
    id += path_to_utf8(where) + " " + std::to_string(size) + " " +
          std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             time.time_since_epoch()).count()) + "\n";
  }
  return id;
}

// The user dictionaries MeCab loads beside the system one: the one given
// (-u), else those the dicrc names.
std::vector<std::filesystem::path> user_dics_of(
    const std::filesystem::path& dicdir, const std::optional<std::filesystem::path>& user_dic) {
  if (user_dic) return {*user_dic};
  return dicrc_user_dictionaries(dicdir);
}

// The list also makes up the record's identity: naming another user dictionary in the dicrc
// changes that identity, although the dicrc itself is not in it.
std::vector<std::filesystem::path> files_of(const std::filesystem::path& dicdir,
                                            const std::optional<std::filesystem::path>& user_dic) {
  // The dicrc is check_dicrc's.
  std::vector<std::filesystem::path> files;
  for (const char* name : kMappedDictionaryFiles) files.push_back(dicdir / name);
  for (auto& dic : user_dics_of(dicdir, user_dic)) files.push_back(std::move(dic));
  return files;
}

}  // namespace

// A dicrc that cannot be read counts as empty text and passes, so a missing one is not reported
// here.
void check_dicrc(const std::filesystem::path& dicdir) {
  const std::filesystem::path file = dicdir / "dicrc";
  // Read as it stands: MeCab's text mode would hide the CRs on Windows.
  const std::string text = read_resource_bytes(file).value_or(std::string());
  if (text.starts_with("\xEF\xBB\xBF")) {
    throw DictionaryError(in_quotes(path_to_utf8(file)) +
                          " starts with a byte-order mark (as Notepad's \"UTF-8 with BOM\" "
                          "saves it), which MeCab takes for part of its first line. Save it "
                          "as UTF-8 without one.");
  }
  if (text.find('\r') != std::string::npos) {
    throw DictionaryError(in_quotes(path_to_utf8(file)) +
                          " has Windows line ends (CR LF), and MeCab would keep each CR in "
                          "the value before it. Save it with LF line ends.");
  }
}

std::vector<std::filesystem::path> dicrc_user_dictionaries(const std::filesystem::path& dicdir) {
  // A dicrc MeCab cannot read is MeCab's to refuse: it loads nothing then.
  const auto lines = read_mecab_lines(dicdir / "dicrc");
  if (!lines) return {};
  const ResourceSettings settings = parse_resource_lines(*lines);
  const auto it = settings.values.find("userdic");
  if (settings.bad_line != 0 || it == settings.values.end()) return {};
  std::vector<std::filesystem::path> dics;
  for (const std::string& name : split_mecab_list(it->second)) {
    dics.push_back(path_from_utf8(name));
  }
  return dics;
}

void check_dictionary_files(const std::filesystem::path& dicdir,
                            const std::optional<std::filesystem::path>& user_dic) {
  const std::vector<std::filesystem::path> files = files_of(dicdir, user_dic);
  // The kind of each file is settled before the first one is opened. A status that cannot be read
  // is not of the regular kind either, so it ends in the error below.
  for (const auto& file : files) {
    std::error_code ec;
    const auto kind = std::filesystem::status(file, ec).type();
    // MeCab says itself which file is missing.
    if (kind == std::filesystem::file_type::not_found) return;
    // Never opened: a FIFO would hold the program, a device feed it anything.
    if (kind != std::filesystem::file_type::regular) {
      throw DictionaryError(in_quotes(path_to_utf8(file)) +
                            " is not a regular file, so the dictionary was not loaded. "
                            "Name a dictionary file there.");
    }
  }
  const MatrixSize matrix = check_matrix(dicdir / "matrix.bin");
  check_dic(dicdir / "sys.dic", matrix);
  std::string unk_index;
  check_dic(dicdir / "unk.dic", matrix, &unk_index);
  check_char_classes(dicdir / "char.bin", unk_index, dicdir / "unk.dic");
  for (const auto& dic : user_dics_of(dicdir, user_dic)) check_dic(dic, matrix);
}

// A record's name is a hash of its whole text, so it cannot be worked out from one file's path;
// the records are read and searched instead.
void forget_checks_of(const std::filesystem::path& file) {
  const std::filesystem::path cache = user_cache_dir();
  if (cache.empty()) return;
  std::error_code ec;
  auto where = std::filesystem::weakly_canonical(file, ec);
  if (ec) where = file;
  // A record lists each file it checked on a line "PATH SIZE TIME".
  std::string line = "\n";
  // The newline before and the space after make the whole path match: a search for /d/sys.dic
  // finds neither /x/d/sys.dic nor /d/sys.dic2. The path must be made canonical as identity_of
  // does it, or the spellings could differ.
  line.append(path_to_utf8(where)).append(" ");
  for (const auto& entry : std::filesystem::directory_iterator(cache / "checked", ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Closed before the removal, because Windows does not normally let an open file be removed.
    in.close();
    if (text.find(line) != std::string::npos) {
      std::error_code ignored;
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

// Damage throws before a record is written, so a damaged dictionary is checked again at the next
// load. A missing file makes the check return without throwing, but it also leaves id empty, and
// so no record is written.
void check_dictionary_once(const std::filesystem::path& dicdir,
                           const std::optional<std::filesystem::path>& user_dic) {
  const std::string id = identity_of(files_of(dicdir, user_dic));
  const std::filesystem::path cache = user_cache_dir();
  std::filesystem::path marker;
  if (!id.empty() && !cache.empty()) {
    ContentHash hash;
    hash.update(id);
    marker = cache / "checked" / hash_hex(hash.digest());
    std::ifstream known(marker, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(known)), {});
    // known is false when there is no record to open; reading through the iterators does not
    // change that. The whole text is compared, so an equal hash alone is not enough.
    if (known && text == id) return;
  }
  check_dictionary_files(dicdir, user_dic);
  if (marker.empty()) return;
  // Remembering is a saving, not a need: a cache that cannot be written
  // only means the next load checks again.
  std::error_code ec;
  std::filesystem::create_directories(marker.parent_path(), ec);
  // The record is written under another name and then renamed, so that a half-written one does not
  // stand under the marker's name. The inner block closes the file before the rename. A record cut
  // short would differ from id and lead only to another check.
  std::filesystem::path partial = marker;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << id;
    if (!out) return;
  }
  std::filesystem::rename(partial, marker, ec);
}

// Reads the header alone and does not check its other values. A file that cannot be opened, or is
// shorter than the header, gives an empty charset.
std::string dictionary_charset(const std::filesystem::path& dic) {
  std::ifstream in(dic, std::ios::binary);
  std::array<char, kDicHeaderBytes> h{};
  if (!in.read(h.data(), h.size())) return {};
  return decode_dic_header(h.data()).charset;
}

// Case, hyphens and underscores do not count: "UTF-8", "utf_8" and "Utf8" all fold to "utf8",
// while "UTF-16" becomes "utf16" and is refused.
bool is_utf8_charset(std::string_view charset) {
  std::string folded;
  for (const char c : charset) {
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded == "utf8";
}

std::optional<std::filesystem::path> default_dicdir() {
  const std::filesystem::path rc = default_resource_file();
  if (rc.empty()) return std::nullopt;
  const auto lines = read_mecab_lines(rc);
  if (!lines) return std::nullopt;
  // MeCab loads nothing from a file with a format error.
  const ResourceSettings settings = parse_resource_lines(*lines);
  const auto it = settings.values.find("dicdir");
  if (settings.bad_line != 0 || it == settings.values.end()) return std::nullopt;
  std::string dicdir = it->second;
  // A resource file with CR LF line ends can leave the CR on the value. It goes before the test
  // for an empty value, so a lone CR counts as no folder.
  if (!dicdir.empty() && dicdir.back() == '\r') dicdir.pop_back();
  if (dicdir.empty()) return std::nullopt;
  const std::string rcpath = "$(rcpath)";
  // For a resource file /etc/mecabrc, "$(rcpath)/dic" becomes "/etc/dic". Only the first
  // occurrence is replaced.
  if (const auto at = dicdir.find(rcpath); at != std::string::npos) {
    dicdir.replace(at, rcpath.size(), path_to_utf8(rc.parent_path()));
  }
  return path_from_utf8(dicdir);
}

}  // namespace sorvika
