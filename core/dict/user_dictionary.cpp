#include "dict/user_dictionary.h"

#include <mecab.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "errors.h"
#include "fs/atomic_file.h"
#include "fs/paths.h"
#include "tag/mecab_files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sorvika {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const fs::path& dicdir, const std::string& why) {
  throw DictionaryError("Own words cannot be compiled for the dictionary in " +
                        in_quotes(path_to_utf8(dicdir)) + ": " + why + ".");
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The dicrc as MeCab's compiler takes it: the first value of each key. A
// line that is not empty, not a comment and has no "=" makes it stop.
std::map<std::string, std::string> compiler_settings(const fs::path& dicdir) {
  const auto lines = read_mecab_lines(dicdir / "dicrc");
  if (!lines) refuse(dicdir, "its dicrc cannot be read");
  ResourceSettings settings = parse_resource_lines(*lines);
  if (settings.bad_line != 0) {
    refuse(dicdir, "line " + std::to_string(settings.bad_line) + " of its dicrc has no \"=\"");
  }
  return std::move(settings.values);
}

// A dicrc value read as MeCab reads a number: a whole one with nothing
// but white space around it, else 0.
long long number_of(const std::string& value) {
  std::size_t a = 0;
  std::size_t b = value.size();
  while (a < b && is_space(value[a])) ++a;
  while (b > a && is_space(value[b - 1])) --b;
  if (a < b && value[a] == '+') ++a;
  long long n = 0;
  const auto [end, ec] = std::from_chars(value.data() + a, value.data() + b, n);
  return ec == std::errc() && end == value.data() + b ? n : 0;
}

void check_settings(const fs::path& dicdir) {
  const auto settings = compiler_settings(dicdir);
  const auto get = [&](const char* key) {
    const auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
  };
  const long long factor = number_of(get("cost-factor"));
  if (factor <= 0 || factor > INT_MAX) {
    refuse(dicdir, "its dicrc gives no positive cost-factor");
  }
  if (!get("node-format").empty()) {
    refuse(dicdir, "its dicrc sets node-format, which MeCab's compiler would apply to "
                   "own words' features");
  }
  if (number_of(get("wakati")) == 1) {
    refuse(dicdir, "its dicrc sets wakati, which would compile own words without "
                   "their features");
  }
}

// The words of `line` split at spaces and tabs, as MeCab splits its
// definition files, at most `max`.
std::vector<std::string_view> words_of(std::string_view line, std::size_t max) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (words.size() < max && i < line.size()) {
    const std::size_t end = std::min(line.find_first_of(" \t", i), line.size());
    if (end > i) words.push_back(line.substr(i, end - i));
    i = end + 1;
  }
  return words;
}

// pos-id.def, when there is one: every line a pattern and a number.
void check_pos_ids(const fs::path& dicdir) {
  const auto lines = read_mecab_lines(dicdir / "pos-id.def");
  if (!lines) return;  // the compiler gives every word id 1 then
  std::size_t number = 0;
  for (const std::string& line : *lines) {
    ++number;
    const auto words = words_of(line, 2);
    // MeCab copies a pattern through a buffer of its own line size.
    bool fits = line.size() < kMaxEntryBytes - 3;
    for (const std::string_view w : words) fits = fits && w.size() < kMaxEntryBytes - 3;
    bool ok = fits && words.size() == 2;
    if (ok) {
      for (const char c : words[1]) ok = ok && c >= '0' && c <= '9';
    }
    if (!ok) {
      refuse(dicdir, "line " + std::to_string(number) +
                         " of its pos-id.def is not a pattern and a number");
    }
  }
}

// The compiler's view of the matrix: matrix.def's first line when there is
// one, else matrix.bin's header, else one by one. The two sizes are
// 16-bit, as MeCab keeps them.
struct MatrixSizes {
  unsigned short left = 1;
  unsigned short right = 1;
};

MatrixSizes matrix_sizes(const fs::path& dicdir) {
  MatrixSizes sizes;
  std::ifstream def(os_path(dicdir / "matrix.def"));
  if (def) {
    std::string first;
    std::getline(def, first);
    if (first.size() > kMaxEntryBytes) first.resize(kMaxEntryBytes);
    const auto words = words_of(first, 2);
    if (words.size() != 2) {
      refuse(dicdir, "the first line of its matrix.def does not give the matrix's sizes");
    }
    sizes.left = static_cast<unsigned short>(std::atoi(std::string(words[0]).c_str()));
    sizes.right = static_cast<unsigned short>(std::atoi(std::string(words[1]).c_str()));
    return sizes;
  }
  std::ifstream bin(os_path(dicdir / "matrix.bin"), std::ios::binary);
  char head[kMatrixHeaderBytes] = {};
  std::error_code ec;
  const auto bytes = fs::file_size(os_path(dicdir / "matrix.bin"), ec);
  if (!bin || !bin.read(head, sizeof head) || ec) return sizes;
  const unsigned short left = load<std::uint16_t>(head);
  const unsigned short right = load<std::uint16_t>(head + 2);
  if (static_cast<std::uintmax_t>(left) * right + 2 == bytes / 2) {
    sizes.left = left;
    sizes.right = right;
  }
  return sizes;
}

// A whole number that atoi reads as it stands.
std::optional<long long> whole_number(std::string_view s) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

}  // namespace

void check_compiler_input(const fs::path& dicdir, std::string_view source) {
  check_settings(dicdir);
  check_pos_ids(dicdir);
  const MatrixSizes matrix = matrix_sizes(dicdir);
  if (source.empty()) refuse(dicdir, "there are no words to compile");
  if (source.find('\0') != std::string_view::npos) {
    refuse(dicdir, "an entry holds a NUL byte");
  }
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < source.size()) {
    ++number;
    const std::size_t end = std::min(source.find('\n', start), source.size());
    const std::string_view line = source.substr(start, end - start);
    start = end + 1;
    const auto bad = [&](const std::string& why) {
      refuse(dicdir, "entry " + std::to_string(number) + " " + why);
    };
    if (line.size() > kMaxEntryBytes) {
      bad("is " + std::to_string(line.size()) + " bytes long, and MeCab takes at most " +
          std::to_string(kMaxEntryBytes));
    }
    // surface, left id, right id, cost, then the features: what is read
    // here as the compiler reads it, so that each field is what it takes.
    std::vector<std::string_view> head;
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
      const std::size_t comma = line.find(',', at);
      if (comma == std::string_view::npos) break;
      head.push_back(line.substr(at, comma - at));
      at = comma + 1;
    }
    if (head.size() != 4 || at >= line.size()) bad("does not have five fields");
    const std::string_view surface = head[0];
    if (surface.empty() || surface.find_first_of("\" \t\r") != std::string_view::npos) {
      bad("has an empty surface or one with a quote or white space");
    }
    const auto left = whole_number(head[1]);
    const auto right = whole_number(head[2]);
    const auto cost = whole_number(head[3]);
    if (!left || !right || !cost) bad("does not give its ids and cost as numbers");
    // MeCab's own test, sizes swapped as it has them.
    if (*left < 0 || *right < 0 || *left >= matrix.right || *right >= matrix.left) {
      bad("has ids " + std::to_string(*left) + " and " + std::to_string(*right) +
          " outside the dictionary's matrix");
    }
    if (*cost < -32768 || *cost > 32767) bad("has a cost outside -32768..32767");
  }
}

namespace {

// MeCab's compiler reports progress on the standard streams, through
// both C++ streams and C's printf; a run keeps them for its own messages.
class QuietStreams {
 public:
  QuietStreams() : out_(std::cout.rdbuf(&sink_)), err_(std::cerr.rdbuf(&sink_)) {
    std::fflush(stdout);
#ifdef _WIN32
    saved_fd_ = _dup(1);
    const int null_fd = _open("NUL", _O_WRONLY);
    if (null_fd >= 0) {
      _dup2(null_fd, 1);
      _close(null_fd);
    }
#else
    saved_fd_ = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      dup2(null_fd, 1);
      close(null_fd);
    }
#endif
  }
  ~QuietStreams() {
    std::fflush(stdout);
    if (saved_fd_ >= 0) {
#ifdef _WIN32
      _dup2(saved_fd_, 1);
      _close(saved_fd_);
#else
      dup2(saved_fd_, 1);
      close(saved_fd_);
#endif
    }
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  QuietStreams(const QuietStreams&) = delete;
  QuietStreams& operator=(const QuietStreams&) = delete;
  std::string said() const { return sink_.str(); }

 private:
  std::stringbuf sink_;
  std::streambuf* out_;
  std::streambuf* err_;
  int saved_fd_ = -1;
};

std::mutex compile_mutex;  // the compiler and the swapped streams are global

// A fresh private folder for the compiler's input and output.
class ScratchDir {
 public:
  explicit ScratchDir(const fs::path& near) {
    std::random_device rd;
    for (int tries = 0; tries < 100; ++tries) {
      path_ = near / (".sorvika-words-" + std::to_string(rd()));
      std::error_code ec;
      if (fs::create_directory(path_, ec)) return;
    }
    throw OutputError("Cannot make a folder in " + in_quotes(path_to_utf8(near)) +
                      " to compile own words in.");
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_all(const fs::path& file) {
  // Read at its size in one go: tens of thousands of words (conjugated
  // forms) make a dictionary of many MB, which a stream copy grows slowly.
  std::ifstream in(os_path(file), std::ios::binary);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  std::string bytes(ec ? 0 : static_cast<std::size_t>(size), '\0');
  if (!in || ec || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
      in.peek() != std::char_traits<char>::eof()) {
    throw InputError("Cannot read " + in_quotes(path_to_utf8(file)) + ".");
  }
  return bytes;
}

// The header of a compiled dictionary when it passes MeCab's first check
// (has_dictionary_header).
std::optional<DicHeader> checked_header(const fs::path& dic) {
  std::ifstream in(os_path(dic), std::ios::binary);
  char head[kDicHeaderBytes] = {};
  if (!in.read(head, sizeof head)) return std::nullopt;
  const DicHeader header = decode_dic_header(head);
  std::error_code ec;
  const auto size = fs::file_size(os_path(dic), ec);
  if (ec || header.size != size || header.version != kDicVersion) return std::nullopt;
  return header;
}

}  // namespace

void compile_user_dictionary(const MecabModel& model, const std::string& source,
                             const fs::path& out) {
  if (model.where().empty()) {
    throw DictionaryError("MeCab does not say where its dictionary is, so own words "
                          "cannot be added to it. Choose the dictionary's folder.");
  }
  const std::string dicdir = model.where();
  check_compiler_input(path_from_utf8(dicdir), source);
  const MeCab::DictionaryInfo* info = model.get().dictionary_info();
  const std::string charset = info && info->charset ? info->charset : "utf-8";
  ScratchDir scratch(out.parent_path());
  const fs::path csv = scratch.path() / "words.csv";
  const fs::path dic = scratch.path() / "words.dic";
  {
    std::ofstream f(os_path(csv), std::ios::binary);
    f << source;
    if (!f.flush()) {
      throw OutputError("Cannot write own words into " +
                        in_quotes(path_to_utf8(scratch.path())) + ".");
    }
  }
  std::vector<std::string> args = {"mecab-dict-index", "-d", dicdir,
                                   "-u", path_to_utf8(dic), "-f", "utf-8",
                                   "-t", charset, path_to_utf8(csv)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status = 0;
  std::string said;
  {
    std::lock_guard lock(compile_mutex);
    QuietStreams quiet;
    status = mecab_dict_index(static_cast<int>(args.size()), argv.data());
    said = quiet.said();
  }
  std::error_code ec;
  if (status != 0 || !fs::is_regular_file(dic, ec)) {
    throw DictionaryError("MeCab could not compile own words for " + in_quotes(dicdir) +
                          ": " + said);
  }
  // The compiler skips, saying so only on its own streams, an entry it
  // cannot convert to the dictionary's character set.
  const std::size_t lines =
      static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) +
      (source.back() == '\n' ? 0 : 1);
  const auto count = dictionary_entry_count(dic);
  if (!count || *count != lines) {
    throw DictionaryError("MeCab compiled " + std::to_string(count.value_or(0)) + " of " +
                          std::to_string(lines) + " own words for " + in_quotes(dicdir) +
                          " (its character set is " + charset + "): " + said);
  }
  AtomicFile target(out);
  target.write(read_all(dic));
  target.commit();
}

bool has_dictionary_header(const fs::path& dic) {
  return checked_header(dic).has_value();
}

std::optional<std::uint32_t> dictionary_entry_count(const fs::path& dic) {
  const auto header = checked_header(dic);
  if (!header) return std::nullopt;
  return header->lexicon;
}

}  // namespace sorvika
