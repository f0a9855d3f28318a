/*
 * Builds the ordered list of folders that may hold UniDic, puts a cached renumbered copy before
 * its stock dictionary when its marker file still fits both, and loads the first folder that holds
 * a dictionary. The marker links the two halves: mark_verified writes it and check_copy parses it,
 * so their text formats must change together. A copy's maker takes dictionary_identity first and
 * calls mark_verified last. Whatever load_unidic returns has passed is_unidic, which tags one
 * known word; load_dictionary skips that test.
 */
#include "dictionary.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "atomic_file.h"
#include "content_hash.h"
#include "errors.h"
#include "line_tagger.h"
#include "paths.h"

#ifndef SORVIKA_MECAB_DICDIR
#define SORVIKA_MECAB_DICDIR ""
#endif

namespace sorvika {

std::vector<std::filesystem::path> stock_unidic_candidates() {
  std::vector<std::filesystem::path> dirs;
  // An empty folder is left out here and below, because an empty path joined with "unidic" would
  // become a relative path and be looked up in the current directory.
  if (auto exe = executable_dir(); !exe.empty()) dirs.push_back(exe / "unidic");
#ifndef _WIN32
  dirs.emplace_back("/var/lib/mecab/dic/unidic");
#endif
  if (std::string mecab_dicdir = SORVIKA_MECAB_DICDIR; !mecab_dicdir.empty()) {
    dirs.push_back(path_from_utf8(mecab_dicdir) / "unidic");
  }
  return dirs;
}

// The renumbered copy differs from the stock dictionary only in its
// context IDs, which Sorvika never shows (no %phl/%phr node formats, no
// node->lcAttr/rcAttr): every word, feature and cost is the same.
std::vector<std::filesystem::path> unidic_candidates(std::string* note) {
  // Where renumbered_unidic_dir() is empty, as on Windows, the stock list comes back unchanged and
  // the note is only cleared.
  return with_verified_copy(stock_unidic_candidates(), renumbered_unidic_dir(), note);
}

std::filesystem::path user_cache_dir() {
#ifdef _WIN32
  // Read as wide characters, so that a profile folder with a name outside the ANSI code page keeps
  // its spelling.
  if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && local[0] != L'\0') {
    return std::filesystem::path(local) / L"Sorvika";
  }
#else
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // The XDG rule: a relative value is to be ignored.
  if (cache != nullptr && cache[0] == '/') {
    return std::filesystem::path(cache) / "sorvika";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".cache" / "sorvika";
  }
#endif
  return {};
}

std::filesystem::path renumbered_unidic_dir() {
#ifdef _WIN32
  return {};
#else
  const std::filesystem::path cache = user_cache_dir();
  // An empty cache path is passed on as empty, since callers test for that; joined with "unidic"
  // it would look like a real, relative folder.
  return cache.empty() ? cache : cache / "unidic";
#endif
}

namespace {

// Gives an empty string when the file cannot be opened. check_copy then finds no heading in it and
// rejects the copy.
std::string read_small(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  if (in) s << in.rdbuf();
  return s.str();
}

// "NAME SIZE MTIME" for a file, MTIME in nanoseconds; empty when it
// cannot be looked at.
std::string size_and_time(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return {};
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return {};
  // Only the file's own name goes in, not its folder. The time counts from the file clock's own
  // epoch, so it is good for comparing for equality, not for reading as a date.
  return path_to_utf8(file.filename()) + " " + std::to_string(size) + " " +
         std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            time.time_since_epoch()).count());
}

// Between the stock dictionary's identity and the copy's own files.
constexpr std::string_view kCopyHeading = "copy\n";

}  // namespace

std::string dictionary_identity(const std::filesystem::path& stock) {
  std::error_code ec;
  // Links are resolved, so that the same folder reached by another path gives the same identity.
  // If that fails, the path is used as given.
  auto where = std::filesystem::weakly_canonical(stock, ec);
  if (ec) where = stock;
  // check_copy compares this text byte for byte, so any change to its wording or layout makes
  // existing copies count as made from another stock.
  std::string id = "sorvika verified copy 2\nof " + path_to_utf8(where) + "\n";
  for (const char* name : kLoadedFiles) {
    const std::string line = size_and_time(stock / name);
    if (line.empty()) return {};
    id += line + "\n";
  }
  return id;
}

// The marker is the stock identity, the heading, then one "NAME SIZE MTIME HASH" line for each
// loaded file in kLoadedFiles order. Changing that order changes the format.
void mark_verified(const std::filesystem::path& copy,
                   const std::string& stock_identity) {
  std::string marker = stock_identity;
  marker += kCopyHeading;
  for (const char* name : kLoadedFiles) {
    const std::filesystem::path file = copy / name;
    // Size and time are taken before the hash, so a file written to while it is being hashed no
    // longer matches its recorded line.
    const std::string line = size_and_time(file);
    if (line.empty()) {
      throw InputError("Cannot look at " + in_quotes(path_to_utf8(file)) + ".");
    }
    marker += line + " " + hash_hex(hash_file(file)) + "\n";
  }
  // The marker appears under its name only at commit(), so a failure before that leaves no
  // half-written marker to be read.
  AtomicFile out(copy / kVerifiedMarker);
  out.write(marker);
  out.commit();
}

// Tests run from cheap to costly and the first failure gives the reason: folder, marker, stock
// identity, then the copy's own files.
CopyState check_copy(const std::filesystem::path& copy,
                     const std::filesystem::path& stock, CopyCheck check) {
  using Kind = CopyState::Kind;
  const std::string where = in_quotes(path_to_utf8(copy));
  if (copy.empty()) return {Kind::unverified, "there is no cache folder"};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(copy / kVerifiedMarker, ec)) {
    return {Kind::unverified, where + " holds no verified renumbered copy"};
  }
  const std::string marker = read_small(copy / kVerifiedMarker);
  // Tested before the identity, which an old marker could not match either, so that the user gets
  // the more exact reason.
  if (marker.rfind("sorvika verified copy 1\n", 0) == 0) {
    return {Kind::other_stock, where + " was made by an earlier sorvika-dic, which recorded less of it"};
  }
  const std::string id = dictionary_identity(stock);
  // The newline before the heading also ends the identity, hence the +1. With "A\nB\ncopy\n" split
  // is 3: the first 4 characters are compared with the identity, and the file lines start at 3 + 1
  // + 5 = 9.
  const std::size_t split = marker.find(std::string("\n") + std::string(kCopyHeading));
  if (split == std::string::npos || marker.compare(0, split + 1, id) != 0 || id.empty()) {
    return {Kind::other_stock, where + " was made from another UniDic, or from " +
                                   in_quotes(path_to_utf8(stock)) + " before it was updated"};
  }
  // One line per loaded file, in order: "NAME SIZE MTIME HASH".
  std::istringstream files(marker.substr(split + 1 + kCopyHeading.size()));
  for (const char* name : kLoadedFiles) {
    const std::filesystem::path file = copy / name;
    std::string recorded;
    // Lines are matched by position. If the marker ends early, `recorded` stays empty, has no
    // space, and the file is reported as changed.
    std::getline(files, recorded);
    // The last space parts the hash from the rest: in "dicrc 12 345 ab" it is at 12, so the first
    // 12 characters, "dicrc 12 345", are compared with the file as it is now.
    const std::size_t last_space = recorded.rfind(' ');
    const std::string now = size_and_time(file);
    if (now.empty()) return {Kind::damaged, in_quotes(path_to_utf8(file)) + " is missing"};
    if (last_space == std::string::npos || recorded.compare(0, last_space, now) != 0) {
      return {Kind::damaged, in_quotes(path_to_utf8(file)) + " has changed since it was verified"};
    }
    // Hashing reads the whole file, so it comes last and only on request, after size and time have
    // already matched.
    if (check == CopyCheck::content &&
        recorded.substr(last_space + 1) != hash_hex(hash_file(file))) {
      return {Kind::damaged, in_quotes(path_to_utf8(file)) +
                                 " is damaged: its content is not what was verified"};
    }
  }
  // The default state is good with an empty `why`, which copy_problem's callers take to mean that
  // the copy may be used.
  return {};
}

std::string copy_problem(const std::filesystem::path& copy,
                         const std::filesystem::path& stock, CopyCheck check) {
  return check_copy(copy, stock, check).why;
}

bool is_verified_copy_of(const std::filesystem::path& copy,
                         const std::filesystem::path& stock) {
  return copy_problem(copy, stock).empty();
}

// Only the first folder that holds a dictionary is considered. With {A, B, C} where A holds none
// and B does, a verified copy K gives {A, K, B, C}; a copy of C would not be used.
std::vector<std::filesystem::path> with_verified_copy(
    std::vector<std::filesystem::path> dirs, const std::filesystem::path& copy,
    std::string* note) {
  if (note != nullptr) note->clear();
  if (copy.empty()) return dirs;
  for (auto it = dirs.begin(); it != dirs.end(); ++it) {
    if (first_dictionary({*it}).empty()) continue;
    const std::string problem = copy_problem(copy, *it);
    if (problem.empty()) {
      // Inserting invalidates `it`, so the loop must end right after, as the break below does.
      dirs.insert(it, copy);
    } else if (std::error_code ec;
               note != nullptr && std::filesystem::exists(copy / kVerifiedMarker, ec)) {
      // Only a copy that was once verified is worth a word: no copy at
      // all is the usual case.
      *note = "The renumbered UniDic is not used: " + problem + ". Using " +
              in_quotes(path_to_utf8(*it)) +
              "; \"sorvika-dic prepare\" makes the copy again.";
    }
    break;
  }
  return dirs;
}

bool is_unidic(const MecabModel& model) {
  // UniDic files 猫 (cat) as 名詞,普通名詞: "common noun" is a
  // second-level category that IPADIC and JUMAN do not have.
  LineTagger tagger(model);
  const std::string token = tagger.result("猫", Mode{false, 2});
  // The whole token is compared, so this also depends on how LineTagger joins word and categories;
  // a change to that format would make every dictionary fail here.
  return token == "猫_名詞_普通名詞";
}

namespace {

// What the user can do about a missing or wrong dictionary.
#ifdef _WIN32
constexpr const char* kInstallHint =
    "Unpack or install Sorvika again with its \"unidic\" folder, which must "
    "stay beside the program.";
#else
constexpr const char* kInstallHint =
    "Install UniDic (on Debian: apt-get install unidic-mecab) or put it in a "
    "folder named \"unidic\" beside the program.";
#endif

// Looks at two of the files in kLoadedFiles only, so true does not promise that MecabModel can
// load the folder.
bool holds_dictionary(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "sys.dic", ec) &&
         std::filesystem::is_regular_file(dir / "dicrc", ec);
}

// Takes the model and hands it back when it passes; when it throws, the model is freed. `place`
// starts the message's sentence.
std::unique_ptr<MecabModel> checked(std::unique_ptr<MecabModel> model,
                                    const std::string& place) {
  if (!is_unidic(*model)) {
    throw DictionaryError(
        place + " is not UniDic, and Sorvika tags with UniDic's features. " +
        kInstallHint);
  }
  return model;
}

}  // namespace

std::filesystem::path first_dictionary(
    const std::vector<std::filesystem::path>& dirs) {
  for (const auto& dir : dirs) {
    if (holds_dictionary(dir)) return dir;
  }
  return {};
}

// No is_unidic test here: a dictionary with another tagset is accepted when the user names it.
std::unique_ptr<MecabModel> load_dictionary(const std::filesystem::path& dicdir) {
  if (!holds_dictionary(dicdir)) {
    throw DictionaryError(in_quotes(path_to_utf8(dicdir)) +
                          " holds no MeCab dictionary (sys.dic and dicrc).");
  }
  return std::make_unique<MecabModel>(dicdir);
}

// The first folder that holds a dictionary decides: if it fails to load or is not UniDic, the
// error goes to the caller and no later folder is tried. Only a folder with a marker may fail and
// be passed over. MeCab's default is reached when no folder has settled it.
std::unique_ptr<MecabModel> load_unidic(
    const std::vector<std::filesystem::path>& candidates, bool try_default) {
#ifdef _WIN32
  // Without a resource file MeCab looks in the registry (and reads an
  // unset value when the key is missing); the dictionary ships beside us.
  try_default = false;
#endif
  std::string looked;
  for (const auto& dir : candidates) {
    if (holds_dictionary(dir)) {
      std::error_code ec;
      // Only the marker's presence is tested; whether it fits the copy was for with_verified_copy
      // to check when the list was made.
      if (std::filesystem::is_regular_file(dir / kVerifiedMarker, ec)) {
        // A renumbered copy is only ever a faster twin of the next
        // candidate: should it fail to load, that one serves.
        try {
          return checked(std::make_unique<MecabModel>(dir),
                         "The dictionary in " + in_quotes(path_to_utf8(dir)));
        } catch (const DictionaryError&) {
          continue;
        }
      }
      return checked(std::make_unique<MecabModel>(dir),
                     "The dictionary in " + in_quotes(path_to_utf8(dir)));
    }
    if (!looked.empty()) looked += ", ";
    looked += in_quotes(path_to_utf8(dir));
  }
  std::string reason;
  if (try_default) {
    std::unique_ptr<MecabModel> model;
    try {
      model = std::make_unique<MecabModel>(std::nullopt);
    } catch (const DictionaryError& e) {
      // Kept for the final message, so that MeCab's own complaint is shown beside the folders
      // searched.
      reason = e.what();
    }
    // Outside the try block, so that the "is not UniDic" error from checked() reaches the caller
    // instead of ending up as `reason`.
    if (model) {
      // Built before the model is moved away, because it asks the model where it was loaded from.
      const std::string place =
          "MeCab's default dictionary" +
          (model->where().empty() ? std::string()
                                  : " (" + in_quotes(model->where()) + ")");
      return checked(std::move(model), place);
    }
  }
  throw DictionaryError(
      "No UniDic dictionary found. Looked in " +
      (looked.empty() ? std::string("no folder") : looked) +
      (try_default ? " and MeCab's default dictionary" : std::string()) +
      ". " + kInstallHint +
      (reason.empty() ? "" : " (" + reason + ")"));
}

}  // namespace sorvika
