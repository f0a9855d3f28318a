#include "dict/source_dictionary.h"

#include <mecab.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "dict/child_process.h"
#include "errors.h"
#include "fs/atomic_file.h"
#include "fs/content_hash.h"
#include "fs/folder_lock.h"
#include "fs/paths.h"
#include "fs/user_cache.h"
#include "read/encoding_guess.h"
#include "read/text_decoding.h"
#include "read/utf8.h"
#include "tag/dictionary_check.h"
#include "tag/line_tagger.h"
#include "tag/mecab_files.h"
#include "tag/mecab_model.h"

namespace sorvika {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSourceFiles[] = {"dicrc", "matrix.def", "char.def", "unk.def"};

// Sorted because a folder is listed in no fixed order; the file an error names then stays the same
// from run to run. A folder that cannot be listed gives no files, which missing_sources() reports
// as "*.csv".
std::vector<fs::path> csv_files(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(os_path(dir), ec)) {
    std::error_code e;
    if (entry.path().extension() == ".csv" && entry.is_regular_file(e)) {
      files.push_back(dir / entry.path().filename());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A file shorter than `bytes` gives just what it holds, and one that cannot be opened gives "",
// since gcount() is 0 then.
std::string read_head(const fs::path& file, std::size_t bytes) {
  std::ifstream in(os_path(file), std::ios::binary);
  std::string text(bytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(bytes));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string read_whole(const fs::path& file) {
  std::ifstream in(os_path(file), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The test is on `in`, which fails when the file cannot be opened. An empty file sets the fail
  // bit on `bytes` instead, so it gives "" and no error.
  if (!in) throw InputError("Cannot read " + in_quotes(path_to_utf8(file)) + ".");
  return bytes.str();
}

std::string where(const fs::path& dir) { return in_quotes(path_to_utf8(dir)); }

// "NAME SIZE MTIME" lines of every file in `src`, by name: what a compile
// is of. Empty when the folder cannot be listed.
std::string source_identity(const fs::path& src) {
  std::error_code ec;
  // Resolved so that one folder reached by a link or by another spelling of its path has one
  // identity.
  fs::path real = fs::weakly_canonical(src, ec);
  if (ec) real = src;
  std::vector<std::string> lines;
  for (const auto& entry : fs::directory_iterator(os_path(src), ec)) {
    std::error_code e;
    if (!entry.is_regular_file(e)) continue;
    const auto size = entry.file_size(e);
    const auto time = entry.last_write_time(e);
    if (e) continue;
    lines.push_back(path_to_utf8(entry.path().filename()) + " " + std::to_string(size) + " " +
                    std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       time.time_since_epoch()).count()));
  }
  if (ec || lines.empty()) return {};
  // The text is hashed and compared byte for byte, so the order in which the system lists the
  // files must not show in it.
  std::sort(lines.begin(), lines.end());
  // Any change to this wording or to the line format makes every marker already written differ, so
  // that each dictionary is compiled again.
  std::string id = "sorvika compiled sources 1\nof " + path_to_utf8(real) + "\n";
  for (const auto& line : lines) id += line + "\n";
  return id;
}

std::string hash_of(std::string_view text) {
  ContentHash h;
  h.update(text);
  return hash_hex(h.digest());
}

// The cache folder's name for `src`: its own name, then a hash of where it
// is (so that compiles of one folder share a prefix), then one of what it
// holds now.
std::string compiled_name(const fs::path& src, const std::string& identity) {
  fs::path name = src.filename();
  // A path with a slash at its end has an empty filename: "/dic/ipadic/" takes its name from the
  // parent path "/dic/ipadic", giving "ipadic".
  if (name.empty()) name = src.parent_path().filename();
  std::error_code ec;
  fs::path real = fs::weakly_canonical(src, ec);
  if (ec) real = src;
  // Gives names such as "ipadic-1a2b3c4d-5e6f7a8b". compiled_sources() cuts off the last 8
  // characters to find earlier compiles of the same folder, so the content hash must stay last and
  // keep that length. Short hashes may coincide; is_whole() compares the full identity, so that
  // costs a new compile and not a wrong dictionary.
  return path_to_utf8(name) + "-" + hash_of(path_to_utf8(real)).substr(0, 8) + "-" +
         hash_of(identity).substr(0, 8);
}

std::string marker_text(const fs::path& dir) {
  std::ifstream in(os_path(dir / kCompiledMarker), std::ios::binary);
  std::ostringstream s;
  if (in) s << in.rdbuf();
  return s.str();
}

bool is_whole(const fs::path& dir, const std::string& identity) {
  std::error_code ec;
  for (const char* name : kDictionaryFiles) {
    if (!fs::is_regular_file(os_path(dir / name), ec)) return false;
  }
  return marker_text(dir) == identity;
}

// The dicrc in UTF-8, with config-charset saying so, as Debian makes
// IPADIC's UTF-8 build from the same sources.
std::string utf8_dicrc(const fs::path& src, Encoding from) {
  const std::string bytes = read_whole(src / "dicrc");
  if (from == Encoding::utf8) return bytes;
  const std::string text = decode_text(bytes, from, /*lenient=*/true).text;
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // 14 is the length of "config-charset". "config-charset = EUC-JP" is cut after the "=" and
    // becomes "config-charset = UTF-8"; a line that starts with a comment sign does not match and
    // stays as it was.
    if (line.compare(i, 14, "config-charset") == 0) {
      const std::size_t eq = line.find('=', i);
      if (eq != std::string::npos) line = line.substr(0, eq + 1) + " UTF-8";
    }
    out += line;
    out += '\n';
  }
  return out;
}

// Takes the names sources_charset() returns; the last return serves "UTF-8", the one name not
// tested for.
Encoding encoding_for(const std::string& charset) {
  if (charset == "EUC-JP") return Encoding::euc_jp;
  if (charset == "CP932") return Encoding::cp932;
  return Encoding::utf8;
}

// Turns what the compiler writes into progress: "reading X.csv ... N"
// as each source file is read (by the bytes read of all), then its two
// progress bars, the dictionary's and the matrix's.
class CompilerWatch {
 public:
  // `progress` is used, not copied: its own state (what it last showed)
  // stays one for the whole compile.
  CompilerWatch(const fs::path& src, std::string what, const CompileProgress& progress)
      : what_(std::move(what)), progress_(progress) {
    // The sizes are gathered before the compile starts, so that the total is known at the first
    // line read. They are kept by bare file name, because the compiler's lines may give a path.
    for (const auto& f : csv_files(src)) {
      std::error_code ec;
      const auto size = fs::file_size(os_path(f), ec);
      sizes_[path_to_utf8(f.filename())] = ec ? 0 : size;
      total_ += ec ? 0 : size;
    }
  }
  void take(std::string_view piece) {
    if (!progress_) return;
    for (const char c : piece) {
      if (c == '\r' || c == '\n') {
        line_done();
        line_.clear();
      } else {
        line_ += c;
        // A bar's line ends only at its next redraw; its figure is known at '%'.
        if (c == '%') line_done();
      }
    }
  }

 private:
  // Reading takes the first 0.7 of the scale, the double-array bar the next 0.2 and the matrix bar
  // the last 0.1. With files of 30 and 70 MB, the first one read gives 0.7 * 30 / 100 = 0.21; the
  // double-array bar at 50% gives 0.7 + 0.2 * 0.5 = 0.8, and the matrix bar at 50% gives 0.95.
  void line_done() {
    double at = done_;
    if (line_.rfind("reading ", 0) == 0) {
      const std::size_t dots = line_.find(" ... ");
      const std::string file = line_.substr(8, dots == std::string::npos ? 0 : dots - 8);
      const auto it = sizes_.find(path_to_utf8(path_from_utf8(file).filename()));
      // The largest value marks a file already counted, so a second line naming it adds nothing.
      // Files that are not *.csv are not in sizes_ and leave the figure where it is.
      if (it != sizes_.end() && it->second != ~std::uintmax_t{0}) {
        read_ += it->second;
        it->second = ~std::uintmax_t{0};
        read_any_ = true;
      }
      at = total_ == 0 ? 0.0 : 0.7 * static_cast<double>(read_) / static_cast<double>(total_);
    } else if (const std::size_t percent = line_.rfind('%'); percent != std::string::npos &&
                                                           read_any_) {
      // Walks back from the "%" over the digits before it; a "%" with no digit before it is no
      // figure.
      std::size_t start = percent;
      while (start > 0 && line_[start - 1] >= '0' && line_[start - 1] <= '9') --start;
      if (start == percent) return;
      const double share = std::stoi(line_.substr(start, percent - start)) / 100.0;
      if (line_.rfind("emitting double-array", 0) == 0) at = 0.7 + 0.2 * share;
      if (line_.rfind("emitting matrix", 0) == 0) at = 0.9 + 0.1 * share;
    }
    // The figure never goes back. That is also why bars are ignored until a *.csv has been
    // counted: an earlier one would lift it to 0.7 or more and hold it there through all the
    // reading.
    at = std::max(at, done_);
    // Reports only when a whole percent is passed, and once at the start. done_ is the last figure
    // shown, not the last one computed: after 0.212, a step to 0.218 is silent and one to 0.221 is
    // shown.
    if (std::floor(at * 100) > std::floor(done_ * 100) || !started_) {
      started_ = true;
      done_ = at;
      progress_(what_, std::min(done_, 1.0));
    }
  }

  std::string what_;
  // A reference, so the function given must outlive the watch.
  const CompileProgress& progress_;
  std::map<std::string, std::uintmax_t> sizes_;
  std::uintmax_t total_ = 0;
  std::uintmax_t read_ = 0;
  bool read_any_ = false;
  bool started_ = false;
  double done_ = 0;
  std::string line_;
};

// The compiler's own words on why it stopped: the last lines of its
// output that are not progress.
std::string reason_in(const std::string& output) {
  std::vector<std::string> lines;
  std::string line;
  const auto end_line = [&] {
    // "reading FILE ... COUNT", where a failure in FILE follows the count.
    if (line.rfind("reading ", 0) == 0) {
      const std::size_t dots = line.find(" ... ");
      // Skips the 5 characters of " ... " and the count after them. "reading a.csv ... 42cannot
      // open" becomes "cannot open (in a.csv)", while "reading a.csv ... 42" leaves nothing and is
      // dropped.
      std::size_t rest = dots == std::string::npos ? line.size() : dots + 5;
      while (rest < line.size() && ((line[rest] >= '0' && line[rest] <= '9') || line[rest] == 'x')) {
        ++rest;
      }
      line = dots == std::string::npos || rest >= line.size()
                 ? std::string()
                 : line.substr(rest) + " (in " + line.substr(8, dots - 8) + ")";
    }
    const bool bar = line.find("% |") != std::string::npos;
    if (!line.empty() && !bar && line != "done!" &&
        line.find(" is not found. ") == std::string::npos) {
      lines.push_back(line);
    }
    line.clear();
  };
  for (const char c : output) {
    if (c == '\r' || c == '\n') {
      end_line();
    } else {
      line += c;
    }
  }
  // The output may stop without a line end, and the last line is the likeliest to hold the reason.
  end_line();
  std::string reason;
  // Starts at the third line from the end, or at 0 when there are fewer, since the unsigned
  // subtraction would wrap: 5 lines start at index 2, 2 lines at 0.
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    std::string l = lines[i];
    if (l.rfind("sorvika-dic: ", 0) == 0) l = l.substr(13);
    reason += (reason.empty() ? "" : " ") + l;
  }
  return reason.empty() ? std::string("it said nothing") : reason;
}

}  // namespace

std::string missing_sources(const fs::path& dir) {
  std::string missing;
  std::error_code ec;
  for (const char* name : kSourceFiles) {
    if (fs::is_regular_file(os_path(dir / name), ec)) continue;
    missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  if (csv_files(dir).empty()) missing += (missing.empty() ? "" : ", ") + std::string("*.csv");
  return missing;
}

bool holds_sources(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(os_path(dir), ec) && missing_sources(dir).empty();
}

namespace {

constexpr std::size_t kMostStrays = 8;

// Counts where `text` (from line `first_line`, byte `start` of its file)
// is not UTF-8, keeping the first places in `places` ("line L, byte
// offset B") while it holds fewer than kMostStrays.
std::uint64_t count_strays(std::string_view text, std::uint64_t first_line, std::uint64_t start,
                           std::vector<std::string>& places, bool* all_cut_short = nullptr) {
  std::uint64_t strays = 0;
  std::uint64_t line = first_line;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\n') ++line;
    if ((text[i] & 0x80) == 0) {
      ++i;
      continue;
    }
    const Utf8Char c = next_utf8(text, i);
    if (c.c == kInvalidUtf8) {
      ++strays;
      // A character cut short: a lead byte and fewer continuation bytes
      // than it needs (a stray continuation byte, or a byte no UTF-8
      // holds, is text in another charset).
      const auto lead = static_cast<unsigned char>(text[i]);
      if (all_cut_short != nullptr && (lead < 0xC2 || lead > 0xF4)) *all_cut_short = false;
      if (places.size() < kMostStrays) {
        places.push_back("line " + std::to_string(line) + ", byte offset " +
                         std::to_string(start + i));
      }
    }
    i += std::max<std::size_t>(c.length, 1);
  }
  return strays;
}

// Whether `text` is UTF-8 but for a few characters cut short: each stray
// such a character, and at most kMostStrays of them or one in a hundred of
// the bytes that are not ASCII (text in another charset read as UTF-8 is
// nearly all strays, of every shape).
bool utf8_but_for_strays(std::string_view text) {
  std::vector<std::string> places;
  bool all_cut_short = true;
  const std::uint64_t strays = count_strays(text, 1, 0, places, &all_cut_short);
  const auto high = static_cast<std::uint64_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; }));
  return all_cut_short && (strays <= kMostStrays || strays * 100 <= high);
}

// The stray places of a whole file read as UTF-8, and how many there are.
std::uint64_t file_strays(const fs::path& file, std::vector<std::string>& places) {
  std::ifstream in(os_path(file), std::ios::binary);
  std::string piece(std::size_t{1} << 20, '\0');
  std::string carry;
  std::uint64_t offset = 0, line = 1, strays = 0;
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    std::string text = carry + piece.substr(0, got);
    // Whole lines only, so that no character is cut between reads.
    const std::size_t end = in ? text.rfind('\n') + 1 : text.size();
    const std::string_view lines = std::string_view(text).substr(0, end);
    strays += count_strays(lines, line, offset, places);
    line += static_cast<std::uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
    offset += end;
    carry = text.substr(end);
  }
  return strays;
}

}  // namespace

std::string sources_charset(const fs::path& dir, std::vector<std::string>* warnings) {
  // MeCab's compiler reads every *.csv and *.def there: one that is not a
  // regular file (a FIFO would hold it for ever) is refused first.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(os_path(dir), ec)) {
    const fs::path name = entry.path().filename();
    if (name.extension() != ".csv" && name.extension() != ".def" && name != "dicrc") continue;
    std::error_code e;
    if (!entry.is_regular_file(e)) {
      throw DictionaryError(where(dir / name) + " is not a regular file.");
    }
  }
  // MeCab's compiler sizes the matrix by its first line before it reads
  // the rest: a short file that declares a huge one would cost gigabytes.
  // Each cost is a line of at least "0 0 0\n".
  {
    const fs::path matrix = dir / "matrix.def";
    const std::string head = read_head(matrix, 256);
    unsigned long long lsize = 0, rsize = 0;
    std::istringstream first(head.substr(0, head.find('\n')));
    if (first >> lsize >> rsize) {
      const auto bytes = fs::file_size(os_path(matrix), ec);
      if (!ec && rsize != 0 && lsize > (bytes / 6) / rsize) {
        throw DictionaryError(where(matrix) + " declares a matrix of " + std::to_string(lsize) +
                              " \u00D7 " + std::to_string(rsize) +
                              " costs, more than its " + std::to_string(bytes) +
                              " bytes can hold.");
      }
    }
  }
  std::string found;
  fs::path found_in;
  // Files that are UTF-8 but for a few stray sequences: UTF-8 too when the
  // rest of the folder is, as MeCab's compiler then keeps those bytes.
  std::vector<fs::path> stray_files;
  for (const auto& file : csv_files(dir)) {
    // The start of each file is enough: a dictionary's sources are in one charset.
    std::string head = read_head(file, 1 << 18);
    if (head.size() == (1u << 18)) head.resize(head.rfind('\n') + 1);
    if (std::all_of(head.begin(), head.end(), [](char c) { return (c & 0x80) == 0; })) continue;
    EncodingLook look;
    look.add(head);
    look.finish();
    const auto named = look.named();
    std::string charset = !named                         ? ""
                          : *named == Encoding::utf8     ? "UTF-8"
                          : *named == Encoding::euc_jp   ? "EUC-JP"
                          : *named == Encoding::cp932    ? "CP932"
                                                         : "";
    if (charset.empty()) {
      if (utf8_but_for_strays(head)) {
        stray_files.push_back(file);
        continue;
      }
      throw DictionaryError(where(file) + " is in no charset Sorvika can tell (UTF-8, EUC-JP or "
                            "Shift_JIS).");
    }
    if (!found.empty() && charset != found) {
      throw DictionaryError("The dictionary's sources in " + where(dir) + " mix charsets: " +
                            where(found_in) + " is in " + found + ", " + where(file) + " in " +
                            charset + ".");
    }
    found = charset;
    found_in = file;
  }
  if (!stray_files.empty() && !found.empty() && found != "UTF-8") {
    throw DictionaryError("The dictionary's sources in " + where(dir) + " mix charsets: " +
                          where(found_in) + " is in " + found + ", " +
                          where(stray_files.front()) + " in UTF-8 (with bytes that are not).");
  }
  if (found.empty()) found = "UTF-8";
  if (found == "UTF-8" && warnings != nullptr) {
    for (const auto& file : csv_files(dir)) {
      std::vector<std::string> places;
      const std::uint64_t strays = file_strays(file, places);
      if (strays == 0) continue;
      std::string text = where(file) + " is not UTF-8 at " + std::to_string(strays) +
                         (strays == 1 ? " place: " : " places: ");
      for (std::size_t i = 0; i < places.size(); ++i) {
        if (i > 0) text += "; ";
        text += places[i];
      }
      if (strays > places.size()) text += "; and " + std::to_string(strays - places.size()) + " more";
      text += ". MeCab's compiler keeps those bytes as they are, so the words there may "
              "not match the text.";
      warnings->push_back(std::move(text));
    }
  }
  return found;
}

void compile_sources_here(const fs::path& src, const fs::path& out) {
  if (const std::string missing = missing_sources(src); !missing.empty()) {
    throw DictionaryError(where(src) + " holds no dictionary's sources: " + missing +
                          (missing.find(',') == std::string::npos ? " is" : " are") +
                          " missing.");
  }
  std::vector<std::string> warnings;
  const std::string charset = sources_charset(src, &warnings);
  for (const std::string& warning : warnings) std::cerr << "Warning: " << warning << std::endl;
  std::vector<std::string> args = {"mecab-dict-index", "-d", path_to_utf8(src),
                                   "-o", path_to_utf8(out), "-f", charset, "-t", "UTF-8"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (mecab_dict_index(static_cast<int>(args.size()), argv.data()) != 0) {
    throw DictionaryError("MeCab could not compile the dictionary's sources in " + where(src) +
                          ".");
  }
  {
    AtomicFile dicrc(out / "dicrc");
    dicrc.write(utf8_dicrc(src, encoding_for(charset)));
    dicrc.commit();
  }
  std::error_code ec;
  for (const char* name : kDictionaryFiles) {
    if (!fs::is_regular_file(os_path(out / name), ec)) {
      throw DictionaryError("MeCab's compiler wrote no " + std::string(name) + " for " +
                            where(src) + ".");
    }
  }
  // Loaded once here, where a crash ends only this process.
  const MecabModel model(out);
  LineTagger tagger(model);
  (void)tagger.result("テスト文です。", Mode{false, 1});
}

fs::path compiled_sources_dir(const fs::path& src) {
  const fs::path cache = user_cache_dir();
  // The folder's name follows from the identity, so changed sources lead to another folder, and an
  // old compile is not taken for theirs. Nothing is created here.
  const std::string identity = source_identity(src);
  if (cache.empty() || identity.empty()) return {};
  return cache / "dictionaries" / path_from_utf8(compiled_name(src, identity));
}

fs::path already_compiled(const fs::path& src) {
  const std::string identity = source_identity(src);
  const fs::path dir = compiled_sources_dir(src);
  if (dir.empty() || !is_whole(dir, identity)) return {};
  return dir;
}

fs::path compiled_sources(const fs::path& src, const CompileProgress& progress) {
  return compiled_sources(src, progress, program_beside_us("sorvika-dic"));
}

fs::path compiled_sources(const fs::path& src, const CompileProgress& progress,
                          const fs::path& compiler) {
  if (const std::string missing = missing_sources(src); !missing.empty()) {
    throw DictionaryError(where(src) + " holds no dictionary's sources: " + missing +
                          (missing.find(',') == std::string::npos ? " is" : " are") +
                          " missing.");
  }
  // Taken before the compile and compared again after it, so that files changed in between cannot
  // be recorded as what was compiled.
  const std::string identity = source_identity(src);
  const fs::path target = compiled_sources_dir(src);
  if (target.empty()) {
    throw OutputError("No cache folder to compile the dictionary's sources in " + where(src) +
                      " into: neither XDG_CACHE_HOME nor HOME is set.");
  }
  // Looked at first without the lock, so that a finished compile is used without waiting for
  // anyone.
  if (is_whole(target, identity)) return target;
  std::error_code ec;
  fs::create_directories(os_path(target.parent_path()), ec);
  const FolderLock lock(target);
  if (is_whole(target, identity)) return target;  // another process compiled it meanwhile
  // Under the lock nothing else writes these: what is here was left by a
  // compile that ended part-way.
  const fs::path partial = target.parent_path() / path_from_utf8("." + path_to_utf8(target.filename()) + ".partial");
  // Both must go: create_directory() returns false for a folder that is already there, and a
  // rename cannot replace a folder that has files in it.
  fs::remove_all(os_path(partial), ec);
  fs::remove_all(os_path(target), ec);
  if (!fs::create_directory(os_path(partial), ec)) {
    throw OutputError("Cannot make " + where(partial) + " to compile the dictionary in" +
                      (ec ? ": " + ec.message() : std::string()) + ".");
  }
  // Removes the partial folder on every way out by an exception. Once the rename has succeeded its
  // path is emptied, which turns the removal off.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code e;
      if (!dir.empty()) fs::remove_all(os_path(dir), e);
    }
  } cleanup{partial};
  CompilerWatch watch(src, "compiling " + path_to_utf8(src), progress);
  const ChildResult child =
      run_child(compiler, {"compile", path_to_utf8(src), path_to_utf8(partial)},
                [&](std::string_view piece) { watch.take(piece); });
  // A child that crashed and one that returned an error are both failures; only the first adds
  // "(the compiler crashed)" to the message.
  if (!child.exited || child.status != 0) {
    throw DictionaryError("The dictionary's sources in " + where(src) +
                          " cannot be compiled" +
                          (child.exited ? "" : " (the compiler crashed)") + ": " +
                          reason_in(child.output));
  }
  if (source_identity(src) != identity) {
    throw DictionaryError("The dictionary's sources in " + where(src) +
                          " changed while they were compiled; try again.");
  }
  {
    // Written after the child has succeeded and the sources were found unchanged, but before the
    // rename, so that a folder under its final name already has its marker.
    AtomicFile marker(partial / kCompiledMarker);
    marker.write(identity);
    marker.commit();
  }
  // The partial folder lies beside the target, so this is a move within one parent folder and no
  // copying: other processes see the whole dictionary or none.
  fs::rename(os_path(partial), os_path(target), ec);
  if (ec) {
    throw OutputError("Cannot put the compiled dictionary in place at " + where(target) + ": " +
                      ec.message() + ".");
  }
  cleanup.dir.clear();
  // Earlier compiles of this folder's sources as they were: of no more use.
  const std::string name = path_to_utf8(target.filename());
  // For "ipadic-1a2b3c4d-5e6f7a8b" the prefix is "ipadic-1a2b3c4d-", shared by all compiles from
  // that one place.
  const std::string prefix = name.substr(0, name.size() - 8);
  for (const auto& entry : fs::directory_iterator(os_path(target.parent_path()), ec)) {
    const std::string other = path_to_utf8(entry.path().filename());
    std::error_code e;
    // The equal length and the marker keep this from removing a folder that merely begins with the
    // same characters. The partial folders begin with a dot and do not match either.
    if (other != name && other.rfind(prefix, 0) == 0 && other.size() == name.size() &&
        fs::is_regular_file(entry.path() / kCompiledMarker, e)) {
      fs::remove_all(entry.path(), e);
    }
  }
  // Ends the display at 1.0 even if the compiler's last bar stopped short of it. A dictionary
  // found already compiled returned earlier, without any progress call.
  if (progress) progress("compiling " + path_to_utf8(src), 1.0);
  return target;
}

}  // namespace sorvika
