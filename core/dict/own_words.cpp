#include "dict/own_words.h"

#include <mecab.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <unordered_map>

#include "fs/atomic_file.h"
#include "tag/columns.h"
#include "fs/content_hash.h"
#include "dict/dictionary.h"
#include "fs/folder_lock.h"
#include "fs/paths.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sorvika {

namespace {

// Length of the valid UTF-8 sequence at `s[i]`, or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u;
  };
  const unsigned c = b(i);
  const auto cont = [&](std::size_t k) { return (b(k) & 0xC0u) == 0x80u; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned c1 = b(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // surrogate
    return cont(i + 1) && cont(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned c1 = b(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  }
  return 0;
}

// The code points of valid UTF-8 `s`.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_length(s, i);
    const auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    char32_t cp = 0;
    if (n == 1) cp = u(0);
    if (n == 2) cp = ((u(0) & 0x1Fu) << 6) | (u(1) & 0x3Fu);
    if (n == 3) cp = ((u(0) & 0x0Fu) << 12) | ((u(1) & 0x3Fu) << 6) | (u(2) & 0x3Fu);
    if (n == 4) {
      cp = ((u(0) & 0x07u) << 18) | ((u(1) & 0x3Fu) << 12) | ((u(2) & 0x3Fu) << 6) |
           (u(3) & 0x3Fu);
    }
    out.push_back(cp);
    i += n == 0 ? 1 : n;
  }
  return out;
}

bool is_space_or_control(char32_t c) {
  return c < 0x20 || c == 0x7F || c == ' ' || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool is_katakana(char32_t c) {
  // ァ..ヺ, the long-vowel mark ー and the iteration marks ヽヾ, and the
  // small katakana of the phonetic extensions.
  return (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x30FC && c <= 0x30FE) ||
         (c >= 0x31F0 && c <= 0x31FF);
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Why `text` cannot be one feature field or a surface, or "".
std::string unfit_cell(std::string_view text, const char* what) {
  if (text.size() > kMaxCellBytes) {
    return std::string("the ") + what + " is longer than " +
           std::to_string(kMaxCellBytes) + " bytes";
  }
  for (char32_t c : code_points(text)) {
    if (is_space_or_control(c)) {
      return std::string("the ") + what + " " + in_quotes(text) +
             " holds white space or a control character, which MeCab cannot hold "
             "in a word";
    }
    if (c == ',' || c == '"') {
      return std::string("the ") + what + " " + in_quotes(text) +
             " holds a comma or a double quote, which MeCab cannot hold in a word";
    }
  }
  return {};
}

struct Record {
  std::size_t row = 0;
  std::vector<std::string> cells;
  std::string problem;  // quoting that RFC 4180 does not allow
};

// RFC 4180 records; a record ends at LF or CR LF outside quotes. A
// record's row is the line it starts on, as an editor counts them (a
// quoted line break makes a record span two).
std::vector<Record> split_records(std::string_view text) {
  std::vector<Record> records;
  std::size_t i = 0;
  std::size_t line = 1;
  while (i < text.size()) {
    Record rec;
    rec.row = line;
    std::string cell;
    bool quoted_cell = false;
    bool done = false;
    while (!done) {
      if (i >= text.size()) {
        done = true;
        break;
      }
      const char c = text[i];
      if (c == '"' && cell.empty() && !quoted_cell) {
        // A quoted cell: up to the quote that is not doubled.
        quoted_cell = true;
        ++i;
        bool closed = false;
        while (i < text.size()) {
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              cell += '"';
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          if (text[i] == '\n') ++line;
          cell += text[i++];
        }
        if (!closed && rec.problem.empty()) {
          rec.problem = "a quoted cell is not closed before the end of the file";
        }
        // Only a separator or the end of the record may follow.
        if (i < text.size() && text[i] != ',' && text[i] != '\n' &&
            !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
          if (rec.problem.empty()) {
            rec.problem = "text follows a closing double quote in the same cell";
          }
          while (i < text.size() && text[i] != ',' && text[i] != '\n') cell += text[i++];
        }
        continue;
      }
      if (c == ',') {
        rec.cells.push_back(quoted_cell ? cell : trim(cell));
        cell.clear();
        quoted_cell = false;
        ++i;
        continue;
      }
      if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
        i += c == '\r' ? 2 : 1;
        ++line;
        done = true;
        break;
      }
      if (c == '"' && rec.problem.empty() && !quoted_cell) {
        rec.problem = "a double quote stands inside a cell that does not start with one";
      }
      cell += c;
      ++i;
    }
    rec.cells.push_back(quoted_cell ? cell : trim(cell));
    records.push_back(std::move(rec));
  }
  return records;
}

const std::vector<std::string>& unidic_field_names() {
  static const std::vector<std::string> names = {
      "pos1",     "pos2",     "pos3",    "pos4",     "cType",    "cForm",
      "lForm",    "lemma",    "orth",    "pron",     "orthBase", "pronBase",
      "goshu",    "iType",    "iForm",   "fType",    "fForm",    "iConType",
      "fConType", "type",     "kana",    "kanaBase", "form",     "formBase",
      "aType",    "aConType", "aModType", "lid",     "lemma_id"};
  return names;
}

// The fields of a feature string as they stand, quotes kept, so that
// fields not replaced are copied byte for byte.
std::vector<std::string> raw_fields(std::string_view feature) {
  std::vector<std::string> fields;
  std::string field;
  bool in_quotes_now = false;
  for (char c : feature) {
    if (c == '"') in_quotes_now = !in_quotes_now;
    if (c == ',' && !in_quotes_now) {
      fields.push_back(std::move(field));
      field.clear();
      continue;
    }
    field += c;
  }
  fields.push_back(std::move(field));
  return fields;
}

struct TaggerDeleter {
  void operator()(MeCab::Tagger* t) const { delete t; }
};
struct LatticeDeleter {
  void operator()(MeCab::Lattice* l) const { delete l; }
};

std::string dicdir_of(const MecabModel& model) {
  if (model.where().empty()) {
    throw DictionaryError("MeCab does not say where its dictionary is, so own words "
                          "cannot be added to it. Choose the dictionary's folder.");
  }
  return model.where();
}

}  // namespace

WordsFile parse_words(std::string_view bytes, std::string name) {
  WordsFile out;
  out.name = std::move(name);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // The whole file must be UTF-8: the first bad byte's line is named.
  std::size_t line = 1;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_length(bytes, i);
    if (n == 0) {
      out.problems.push_back(
          {line, "this is not UTF-8 text (byte " + std::to_string(i + 1) +
                     " of the file). Save the file as UTF-8 (in Excel: CSV UTF-8)"});
      return out;
    }
    if (bytes[i] == '\n') ++line;
    i += n;
  }
  std::unordered_map<std::string, std::size_t> first_row;
  bool first = true;
  for (Record& rec : split_records(bytes)) {
    bool empty = true;
    for (const auto& c : rec.cells) empty = empty && c.empty();
    if (empty && rec.problem.empty()) continue;
    if (!rec.cells.front().empty() && rec.cells.front()[0] == '#') continue;
    const bool was_first = first;
    first = false;
    if (was_first && rec.cells.front() == "surface") continue;
    auto bad = [&](const std::string& what) { out.problems.push_back({rec.row, what}); };
    if (!rec.problem.empty()) {
      bad(rec.problem);
      continue;
    }
    if (rec.cells.size() > 4) {
      bad("the row has " + std::to_string(rec.cells.size()) +
          " cells; it takes at most 4 (surface, like, reading, lemma)");
      continue;
    }
    rec.cells.resize(4);
    OwnWord w{rec.row, rec.cells[0], rec.cells[1], rec.cells[2], rec.cells[3]};
    std::size_t before = out.problems.size();
    if (w.surface.empty()) {
      bad("the surface is empty");
    } else if (auto why = unfit_cell(w.surface, "surface"); !why.empty()) {
      bad(why);
    }
    if (w.like.empty()) {
      bad("the like word is empty");
    } else if (w.like.size() > kMaxCellBytes) {
      bad("the like word is longer than " + std::to_string(kMaxCellBytes) + " bytes");
    }
    if (!w.reading.empty()) {
      if (w.reading.size() > kMaxCellBytes) {
        bad("the reading is longer than " + std::to_string(kMaxCellBytes) + " bytes");
      } else {
        for (char32_t c : code_points(w.reading)) {
          if (!is_katakana(c)) {
            bad("the reading " + in_quotes(w.reading) + " is not katakana");
            break;
          }
        }
      }
    }
    if (!w.lemma.empty()) {
      if (auto why = unfit_cell(w.lemma, "lemma"); !why.empty()) bad(why);
    }
    if (out.problems.size() != before) continue;
    const auto [it, inserted] = first_row.emplace(w.surface, w.row);
    if (!inserted) {
      out.notes.push_back(out.name + " row " + std::to_string(w.row) + ": " +
                          in_quotes(w.surface) + " is also on row " +
                          std::to_string(it->second) + "; row " +
                          std::to_string(it->second) + " is used.");
      continue;
    }
    out.words.push_back(std::move(w));
  }
  return out;
}

WordsFile read_words_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_directory(os_path(file), ec)) {
    throw InputError(in_quotes(path_to_utf8(file)) + " is a folder, not a words file.");
  }
  std::ifstream in(os_path(file), std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  if (!in || in.bad()) {
    throw InputError("Cannot read the words file " + in_quotes(path_to_utf8(file)) +
                     ". Check that it exists and that you may read it.");
  }
  return parse_words(bytes.str(), in_quotes(path_to_utf8(file.filename())));
}

std::vector<std::string> field_names(const std::filesystem::path& dicdir) {
  std::vector<std::string> names = dictionary_field_names(dicdir);
  return names.empty() ? unidic_field_names() : names;
}

std::string dictionary_source(const MecabModel& model, WordsFile& words) {
  const std::vector<std::string> names = field_names(path_from_utf8(dicdir_of(model)));
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < names.size(); ++i) index.emplace(names[i], i);

  std::unique_ptr<MeCab::Tagger, TaggerDeleter> tagger(model.get().createTagger());
  std::unique_ptr<MeCab::Lattice, LatticeDeleter> lattice(model.get().createLattice());
  if (!tagger || !lattice) {
    throw DictionaryError(std::string("MeCab cannot make a tagger: ") +
                          MeCab::getLastError());
  }
  std::string source;
  for (const OwnWord& w : words.words) {
    lattice->set_sentence(w.like.c_str());
    if (!tagger->parse(lattice.get())) {
      words.problems.push_back({w.row, "MeCab cannot analyse the like word " +
                                           in_quotes(w.like)});
      continue;
    }
    std::vector<const MeCab::Node*> nodes;
    for (const MeCab::Node* n = lattice->bos_node()->next; n && n->stat != MECAB_EOS_NODE;
         n = n->next) {
      nodes.push_back(n);
    }
    if (nodes.size() != 1) {
      std::string split;
      for (const MeCab::Node* n : nodes) {
        if (!split.empty()) split += " / ";
        split.append(n->surface, n->length);
      }
      words.problems.push_back(
          {w.row, "the like word " + in_quotes(w.like) +
                      " is not one word of the dictionary: it splits as " +
                      (split.empty() ? std::string("nothing") : split) +
                      ". Give one word of the same kind"});
      continue;
    }
    const MeCab::Node* n = nodes.front();
    if (n->stat == MECAB_UNK_NODE || n->length != w.like.size()) {
      words.problems.push_back(
          {w.row, "the like word " + in_quotes(w.like) +
                      " is not a word the dictionary knows. Give a known word of the "
                      "same kind"});
      continue;
    }
    std::vector<std::string> fields = raw_fields(n->feature);
    const auto set = [&](const char* name, const std::string& value) {
      const auto it = index.find(name);
      if (it == index.end()) return;
      if (fields.size() <= it->second) fields.resize(it->second + 1, "*");
      fields[it->second] = value;
    };
    const std::string reading = w.reading.empty() ? "*" : w.reading;
    set("orth", w.surface);
    set("orthBase", w.surface);
    set("lemma", w.lemma.empty() ? w.surface : w.lemma);
    for (const char* f : {"lForm", "pron", "pronBase", "kana", "kanaBase", "form",
                          "formBase"}) {
      set(f, reading);
    }
    set("lid", "*");
    set("lemma_id", "*");
    source += w.surface + "," + std::to_string(n->lcAttr) + "," +
              std::to_string(n->rcAttr) + "," + std::to_string(kOwnWordCost) + ",";
    // MeCab's compiler drops one double quote that opens the features;
    // one more keeps a quoted first field as it stands.
    if (!fields.front().empty() && fields.front()[0] == '"') source += '"';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i != 0) source += ',';
      source += fields[i];
    }
    source += "\n";
  }
  return source;
}

void throw_if_bad(const WordsFile& words) {
  if (words.problems.empty()) return;
  std::vector<WordsProblem> sorted = words.problems;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.row < b.row; });
  std::string message =
      "The words file " + words.name + " has " +
      (sorted.size() == 1 ? std::string("a problem")
                          : std::to_string(sorted.size()) + " problems") +
      ", so nothing was tagged:";
  for (std::size_t i = 0; i < sorted.size() && i < kMaxListedProblems; ++i) {
    message += "\n  row " + std::to_string(sorted[i].row) + ": " + sorted[i].what + ".";
  }
  if (sorted.size() > kMaxListedProblems) {
    message += "\n  … and " + std::to_string(sorted.size() - kMaxListedProblems) +
               " more.";
  }
  throw WordsFileError(message);
}

std::filesystem::path words_cache_dir() {
  const std::filesystem::path cache = user_cache_dir();
  if (!cache.empty()) return cache / "words";
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec) / "sorvika-words";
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
  explicit ScratchDir(const std::filesystem::path& near) {
    std::random_device rd;
    for (int tries = 0; tries < 100; ++tries) {
      path_ = near / (".sorvika-words-" + std::to_string(rd()));
      std::error_code ec;
      if (std::filesystem::create_directory(path_, ec)) return;
    }
    throw OutputError("Cannot make a folder in " + in_quotes(path_to_utf8(near)) +
                      " to compile own words in.");
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(os_path(file), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) throw InputError("Cannot read " + in_quotes(path_to_utf8(file)) + ".");
  return bytes.str();
}

}  // namespace

void compile_user_dictionary(const MecabModel& model, const std::string& source,
                             const std::filesystem::path& out) {
  const std::string dicdir = dicdir_of(model);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path_from_utf8(dicdir) / "dicrc", ec)) {
    throw DictionaryError("The dictionary in " + in_quotes(dicdir) +
                          " has no dicrc, so own words cannot be compiled for it.");
  }
  const MeCab::DictionaryInfo* info = model.get().dictionary_info();
  const std::string charset = info && info->charset ? info->charset : "utf-8";
  ScratchDir scratch(out.parent_path());
  const std::filesystem::path csv = scratch.path() / "words.csv";
  const std::filesystem::path dic = scratch.path() / "words.dic";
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
  if (status != 0 || !std::filesystem::is_regular_file(dic, ec)) {
    throw DictionaryError("MeCab could not compile own words for " + in_quotes(dicdir) +
                          ": " + said);
  }
  AtomicFile target(out);
  target.write(read_all(dic));
  target.commit();
}

// MeCab's own first check of a compiled dictionary: its size, XOR a magic
// number, then the format's version. A file MeCab refuses stays open in
// MeCab (on Windows, held against the rewrite), so a damaged one is caught
// here first.
bool has_dictionary_header(const std::filesystem::path& dic) {
  std::ifstream in(dic, std::ios::binary);
  unsigned char head[8] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  const auto word = [&](int at) {
    return static_cast<std::uint32_t>(head[at]) |
           static_cast<std::uint32_t>(head[at + 1]) << 8 |
           static_cast<std::uint32_t>(head[at + 2]) << 16 |
           static_cast<std::uint32_t>(head[at + 3]) << 24;
  };
  constexpr std::uint32_t kMagic = 0xef718f77u;
  constexpr std::uint32_t kVersion = 102;
  std::error_code ec;
  const auto size = std::filesystem::file_size(dic, ec);
  return !ec && (word(0) ^ kMagic) == size && word(4) == kVersion;
}

std::unique_ptr<MecabModel> load_with_words(const MecabModel& model,
                                            const std::filesystem::path& dic) {
  return std::make_unique<MecabModel>(path_from_utf8(dicdir_of(model)), dic);
}

PreparedWords prepare_words(const MecabModel& model, const std::filesystem::path& file,
                            const std::filesystem::path& cache_dir) {
  WordsFile words = read_words_file(file);
  throw_if_bad(words);
  const std::string source = dictionary_source(model, words);
  throw_if_bad(words);
  PreparedWords prepared;
  prepared.count = words.words.size();
  prepared.notes = words.notes;

  const std::string dicdir = dicdir_of(model);
  if (words.words.empty()) {
    prepared.model = std::make_unique<MecabModel>(path_from_utf8(dicdir));
    return prepared;
  }
  ContentHash key;
  key.update("sorvika own words 1\n");
  key.update(dictionary_identity(path_from_utf8(dicdir)));
  key.update("\n");
  key.update(source);
  prepared.dictionary = cache_dir / (hash_hex(key.digest()) + ".dic");

  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) {
    throw OutputError("Cannot make the folder " + in_quotes(path_to_utf8(cache_dir)) +
                      " for compiled own words: " + ec.message() + ".");
  }
  FolderLock lock(cache_dir);
  // Holding the lock, no other process compiles here: what a killed one
  // left behind can go.
  for (const auto& entry : std::filesystem::directory_iterator(cache_dir, ec)) {
    if (path_to_utf8(entry.path().filename()).rfind(".sorvika-words-", 0) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  remove_stale_temporaries(cache_dir);
  if (std::filesystem::is_regular_file(prepared.dictionary, ec) &&
      has_dictionary_header(prepared.dictionary)) {
    // A cached file that MeCab cannot load (damaged) is compiled again.
    try {
      prepared.model = load_with_words(model, prepared.dictionary);
      return prepared;
    } catch (const DictionaryError&) {
    }
  }
  compile_user_dictionary(model, source, prepared.dictionary);
  prepared.model = load_with_words(model, prepared.dictionary);
  return prepared;
}

}  // namespace sorvika
