/*
 * Decides which MeCab dictionary a run uses, loads it, and describes dictionary folders from their
 * files. With no folder named, an ordered list of UniDic places is searched and the first that
 * passes a light two-file test is loaded and probed with a known word; a named folder skips that
 * probe but must hold every required file and, where its charset can be read, be compiled for
 * UTF-8. Descriptions load no model: the name, edition and release come from the field layout,
 * words in the dicrc and folder name, and Debian's package changelog. The listing of choices puts
 * the default first, then adds a description and any refusal for each distinct folder. Loading
 * failures travel as DictionaryError, whose text is written for the user.
 */
#include "dict/dictionary.h"

#include "dict/source_dictionary.h"
#include "tag/analysis_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <zlib.h>
#endif

#include "errors.h"
#include "tag/columns.h"
#include "tag/dictionary_check.h"
#include "tag/line_tagger.h"
#include "tag/mecab_files.h"
#include "fs/paths.h"

#ifndef SORVIKA_MECAB_DICDIR
#define SORVIKA_MECAB_DICDIR ""
#endif

namespace sorvika {

// The order is the priority, because first_dictionary and load_unidic both stop at the first
// folder that serves. Folders are listed whether or not they exist; the callers test them.
std::vector<std::filesystem::path> stock_unidic_candidates() {
  std::vector<std::filesystem::path> dirs;
  // An empty executable folder must add nothing: joined with "unidic" it would become a relative
  // path, looked up in whatever the working directory happens to be.
  if (auto exe = executable_dir(); !exe.empty()) dirs.push_back(exe / "unidic");
#ifndef _WIN32
  dirs.emplace_back("/var/lib/mecab/dic/unidic");
#endif
  // A build can define the macro as its own MeCab folder, read as UTF-8; that folder's "unidic"
  // subfolder is then tried last.
  if (std::string mecab_dicdir = SORVIKA_MECAB_DICDIR; !mecab_dicdir.empty()) {
    dirs.push_back(path_from_utf8(mecab_dicdir) / "unidic");
  }
  return dirs;
}

// The renumbered copy differs from the stock dictionary only in its
// context IDs, which Sorvika never shows (no %phl/%phr node formats, no
// node->lcAttr/rcAttr): every word, feature and cost is the same.
std::vector<std::filesystem::path> unidic_candidates(std::string* note) {
  return with_verified_copy(
      stock_unidic_candidates(),
      {CopyPlace{system_renumbered_unidic_dir(),
                 "the sorvika package (as root: \"sorvika-dic prepare --system\")"},
       CopyPlace{renumbered_unidic_dir(), "\"sorvika-dic prepare\""}},
      note);
}

std::filesystem::path system_renumbered_unidic_dir() {
#ifdef _WIN32
  return {};
#else
  return "/var/lib/sorvika/unidic";
#endif
}

std::filesystem::path renumbered_unidic_dir() {
#ifdef _WIN32
  return {};
#else
  // An unknown cache folder stays an empty path instead of turning into the relative path
  // "unidic".
  const std::filesystem::path cache = user_cache_dir();
  return cache.empty() ? cache : cache / "unidic";
#endif
}


// Runs a real analysis, so it needs a loaded model. The comparison is with the whole token,
// surface and two part-of-speech levels joined by underscores, so a change to how LineTagger
// writes tokens would make every UniDic fail here.
bool is_unidic(const MecabModel& model) {
  // UniDic files 猫 (cat) as 名詞,普通名詞: "common noun" is a
  // second-level category that IPADIC and JUMAN do not have.
  LineTagger tagger(model);
  const std::string token = tagger.result("猫", Mode{false, 2});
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

// A quick test for choosing among candidates: two files are enough to pick a folder, while
// refuse_unusable goes through the full kDictionaryFiles list. The error_code overloads turn an
// unreadable folder into false instead of an exception.
bool holds_dictionary(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "sys.dic", ec) &&
         std::filesystem::is_regular_file(dir / "dicrc", ec);
}

// A folder that holds no whole compiled dictionary, or one compiled for
// another charset than UTF-8 (MeCab would hand Sorvika text in it).
void refuse_unusable(const std::filesystem::path& dir) {
  const std::string where = in_quotes(path_to_utf8(dir));
  std::string missing;
  std::error_code ec;
  // All missing files are gathered before throwing, so that the user sees the full list at once. A
  // folder that does not exist ends up here too, with every file missing.
  for (const char* name : kDictionaryFiles) {
    if (std::filesystem::is_regular_file(dir / name, ec)) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  if (!missing.empty()) {
    // The separator doubles as the test for the plural: "dicrc" alone gives "is missing",
    // "sys.dic, dicrc" gives "are missing".
    throw DictionaryError(where + " holds no MeCab dictionary: " + missing +
                          (missing.find(',') == std::string::npos ? " is" : " are") +
                          " missing. Choose the folder that holds sys.dic and dicrc, or one "
                          "that holds a dictionary's sources (dicrc, matrix.def, char.def, "
                          "unk.def and *.csv).");
  }
  const std::string charset = dictionary_charset(dir / "sys.dic");
  // An empty charset means the header gave none, and that is not refused here; only a charset that
  // was read and is not UTF-8 is.
  if (!charset.empty() && !is_utf8_charset(charset)) {
    throw DictionaryError(where + " holds a dictionary compiled for " + charset +
                          ", and Sorvika reads dictionaries compiled for UTF-8. Use its "
                          "UTF-8 build (for IPADIC on Debian: mecab-ipadic-utf8).");
  }
}

// Takes the model over and hands it back when it passes; when it throws, the model is destroyed
// with the parameter. `place` opens the error's sentence, so callers write it with a capital
// letter.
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

namespace {

// Changes ASCII letters only and keeps the length in bytes. UTF-8 text passes through unharmed,
// and an offset found in the lowered copy is valid in the original, which version_in depends on.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Reads at most `bytes` bytes. The string is cut to what was really read, so a short file leaves
// no trailing NULs and one that cannot be opened gives "".
std::string head_of(const std::filesystem::path& file, std::size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  std::string text(bytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(bytes));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The first "N.N" or "N.N.N" after the word "version" or "unidic" in
// `text`, or "".
std::string version_in(const std::string& text) {
  const std::string low = lower(text);
  // Every place of "unidic" is tried before any of "version". In "unidic-mecab version 3.1.0" the
  // first word is followed by "-" and then a letter, so no number starts there; "version" then
  // gives "3.1.0".
  for (const char* word : {"unidic", "version"}) {
    for (std::size_t at = low.find(word); at != std::string::npos; at = low.find(word, at + 1)) {
      std::size_t i = at + std::char_traits<char>::length(word);
      while (i < low.size() && (low[i] == ' ' || low[i] == '-' || low[i] == ':' ||
                                low[i] == '=' || low[i] == 'v' || low[i] == '\t')) {
        ++i;
      }
      std::size_t end = i;
      int dots = 0;
      while (end < low.size() && ((low[end] >= '0' && low[end] <= '9') ||
                                  (low[end] == '.' && end > i && dots < 2))) {
        if (low[end] == '.') ++dots;
        ++end;
      }
      while (end > i && low[end - 1] == '.') --end;
      const std::string v = text.substr(i, end - i);
      // A number without a dot, such as the date in "unidic-202302", is not taken for a version,
      // and the search goes on.
      if (v.find('.') != std::string::npos) return v;
    }
  }
  return {};
}

// UniDic's editions, by words found in the folder's name or the dicrc.
struct EditionWord {
  // Must be lower case, since it is looked for in lowered text.
  const char* word;
  const char* edition;
};
// The order matters where several words occur, because describe_dictionary stops at the first row
// that matches: "csj" stands before "spoken" so that the more exact edition wins.
constexpr EditionWord kUnidicEditions[] = {
    {"cwj", "contemporary written"},     {"csj", "spoken, CSJ"},
    {"spoken", "spoken"},                {"chuko", "Heian literature, 中古和文"},
    {"wabun", "Heian literature, 中古和文"}, {"kinsei", "early modern"},
    {"kindai", "modern literary, 近代文語"}, {"bungo", "modern literary, 近代文語"},
    {"qkana", "early modern kana, 旧仮名口語"}, {"kyogen", "kyōgen, 狂言"},
    {"wakan", "Sino-Japanese, 和漢混淆文"},  {"novel", "modern novels"},
    {"manyo", "Old Japanese, 上代"},     {"jodai", "Old Japanese, 上代"},
};

// The version of Debian package `package`, from the first line of the
// changelog every package ships ("unidic-mecab (3.1.1-1) unstable; ..."),
// or "" (also off Debian).
std::string debian_package_version(std::string_view package) {
#ifdef _WIN32
  (void)package;
  return {};
#else
  const std::string file = "/usr/share/doc/" + std::string(package) + "/changelog.Debian.gz";
  gzFile changelog = gzopen(file.c_str(), "rb");
  if (changelog == nullptr) return {};
  // One line of the changelog is enough. gzgets stops at the end of the line or when the buffer is
  // full, and always ends the text with a NUL.
  char line[256] = {};
  const bool read = gzgets(changelog, line, sizeof line) != nullptr;
  // Closed before the result is looked at, so that no return below leaks the handle.
  gzclose(changelog);
  if (!read) return {};
  const std::string_view text(line);
  const std::size_t open = text.find('(');
  const std::size_t close = text.find(')', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  std::string version(text.substr(open + 1, close - open - 1));
  // 1:2.7.0-20070801+main-3 -> 2.7.0; 3.1.1-1 -> 3.1.1
  if (const std::size_t epoch = version.find(':'); epoch != std::string::npos) {
    version.erase(0, epoch + 1);
  }
  // Cuts off the Debian revision and any suffix. With none of these characters the search gives
  // npos, and substr then keeps the whole version.
  return version.substr(0, version.find_first_of("-+~"));
#endif
}

// The Debian package that installed the dictionary in `dir` (a folder
// under MeCab's system folders), by its kind; "" for any other folder.
std::string debian_package_of(const std::filesystem::path& dir, std::string_view name) {
#ifdef _WIN32
  (void)dir;
  (void)name;
  return {};
#else
  std::error_code ec;
  // Links are resolved first, so a folder reached through an alternatives link is judged by where
  // it really lies. weakly_canonical also accepts a path whose last parts do not exist.
  const std::string real = path_to_utf8(std::filesystem::weakly_canonical(dir, ec));
  const bool system = real.rfind("/usr/share/mecab/dic/", 0) == 0 ||
                      real.rfind("/var/lib/mecab/dic/", 0) == 0 ||
                      real.rfind("/var/lib/sorvika/", 0) == 0;
  if (!system) return {};
  // `name` must be the bare name. A UniDic whose version is already known ("UniDic 3.1.1") matches
  // nothing here, and describe_dictionary does not ask for one.
  if (name == "UniDic") return "unidic-mecab";
  if (name == "JUMANDIC") {
    return real.find("utf8") != std::string::npos ? "mecab-jumandic-utf8" : "mecab-jumandic";
  }
  if (name == "IPADIC") {
    return real.find("utf8") != std::string::npos ? "mecab-ipadic-utf8" : "mecab-ipadic";
  }
  if (name == "NAIST-jdic") return "mecab-naist-jdic";
  return {};
#endif
}

bool has_field(const std::vector<std::string>& fields, const char* name) {
  return std::find(fields.begin(), fields.end(), name) != fields.end();
}

}  // namespace

std::unique_ptr<MecabModel> load_chosen_dictionary(const std::filesystem::path& dicdir,
                                                   const CompileProgress& progress,
                                                   std::string* note) {
  // Only the search for UniDic can fill `note`, and only a named folder can report `progress`,
  // since sources are compiled on that path alone.
  return dicdir.empty() ? load_unidic(unidic_candidates(note)) : load_dictionary(dicdir, progress);
}

DictionaryDescription describe_dictionary(const std::filesystem::path& dir) {
  DictionaryDescription d;
  d.folder = dir;
  d.charset = dictionary_charset(dir / "sys.dic");
  std::error_code sec;
  if (!std::filesystem::exists(dir / "sys.dic", sec) && holds_sources(dir)) {
    // Empty while these sources have not been compiled yet; describing them does not start a
    // compile.
    const std::filesystem::path compiled = already_compiled(dir);
    std::string from;
    try {
      from = sources_charset(dir, &d.source_warnings);
    } catch (const DictionaryError&) {
      // An unreadable charset must not stop the description, so the failure becomes part of the
      // text shown.
      from = "a charset Sorvika cannot tell";
    }
    // A source folder has no sys.dic of its own, so the charset is that of its compiled copy, or
    // "" before there is one.
    d.charset = compiled.empty() ? std::string() : dictionary_charset(compiled / "sys.dic");
    d.sources = "sources in " + from + ", " +
                (compiled.empty() ? std::string("compiled for UTF-8 when first used")
                                  : "compiled for UTF-8 into " + path_to_utf8(compiled));
  }
  d.fields = dictionary_field_names(dir);
  {
    std::error_code ec;
    const std::filesystem::path compiled =
        std::filesystem::exists(dir / "sys.dic", ec) ? dir : already_compiled(dir);
    d.engine_refusal = compiled.empty() ? sorvika::engine_refusal(dir, false)
                                        : sorvika::engine_refusal(compiled);
  }
  const std::string dicrc = head_of(dir / "dicrc", 1 << 16);
  const std::string low = lower(dicrc);
  // A path written with a trailing slash has an empty filename: for "/dic/unidic-csj/" the name
  // "unidic-csj" comes from the parent path.
  const std::string folder = lower(path_to_utf8(dir.filename().empty() ? dir.parent_path().filename()
                                                                        : dir.filename()));
  // UniDic is told by its field names, not by the folder's name, so a renamed folder is still
  // recognised.
  if (has_field(d.fields, "goshu") && has_field(d.fields, "orth")) {
    std::string version = version_in(dicrc);
    std::error_code ec;
    for (const char* name : {"version", "VERSION", "version.txt"}) {
      if (!version.empty()) break;
      if (std::filesystem::is_regular_file(dir / name, ec)) {
        // The word put in front lets version_in accept a file that holds nothing but "2.3.0".
        version = version_in("version " + head_of(dir / name, 4096));
      }
    }
    d.name = version.empty() ? "UniDic" : "UniDic " + version;
  } else if (d.fields == layout_for_field_count(9)) {
    // Looked for before "ipadic", so a dictionary whose texts mention both is named NAIST-jdic.
    // With neither word the name stays empty and the folder's name is used below.
    if (low.find("naist") != std::string::npos || folder.find("naist") != std::string::npos) {
      d.name = "NAIST-jdic";
    } else if (low.find("ipadic") != std::string::npos ||
               folder.find("ipadic") != std::string::npos) {
      d.name = "IPADIC";
    }
  } else if (d.fields == layout_for_field_count(7)) {
    d.name = "JUMANDIC";
  }
  if (d.name.empty()) {
    d.name = path_to_utf8(dir.filename().empty() ? dir.parent_path().filename() : dir.filename());
  } else {
    std::string release;
    // A space in the name means a version was already found, so the package is asked only when the
    // dictionary's own files state none.
    if (d.name.find(' ') == std::string::npos) {
      const std::string package = debian_package_of(dir, d.name);
      if (!package.empty()) release = debian_package_version(package);
    }
    std::string kind;
    if (d.name.rfind("UniDic", 0) == 0) {
      // Each word is looked for in the folder's name and the dicrc together, so an earlier row
      // found in the dicrc beats a later row found in the folder's name.
      for (const EditionWord& e : kUnidicEditions) {
        if (folder.find(e.word) != std::string::npos || low.find(e.word) != std::string::npos) {
          kind = e.edition;
          break;
        }
      }
      // Debian's unidic-mecab is the contemporary written edition.
      if (kind.empty() && !release.empty()) kind = "contemporary written";
    }
    d.edition = release;
    // The kind goes in brackets after the release, or alone: "3.1.1 (early modern)", or "(early
    // modern)" when there is no release.
    if (!kind.empty()) d.edition += (release.empty() ? "(" : " (") + kind + ")";
  }
  std::error_code ec;
  d.renumbered_copy = std::filesystem::is_regular_file(dir / kVerifiedMarker, ec);
  if (d.renumbered_copy) {
    // Compared with the stock places only. Using unidic_candidates here could hand back the copy
    // itself, which would then be compared with itself.
    const std::filesystem::path stock = first_dictionary(stock_unidic_candidates());
    d.copy_problem = stock.empty() ? std::string("no stock UniDic is installed to compare it with")
                                   : copy_problem(dir, stock);
  }
  return d;
}

std::string DictionaryDescription::title() const {
  return edition.empty() ? name : name + " " + edition;
}

std::filesystem::path dictionary_in_use() {
  // Goes through the same candidates in the same order as load_unidic, so keep the two in step
  // when either changes.
  if (auto dir = first_dictionary(unidic_candidates()); !dir.empty()) return dir;
#ifndef _WIN32
  if (auto dir = default_dicdir()) return *dir;
#endif
  return {};
}

std::vector<FoundDictionary> found_dictionaries(
    const std::vector<std::filesystem::path>& added, const std::filesystem::path& system_dir) {
  std::vector<std::filesystem::path> dirs;
  // Put first so that it heads the list. When the same folder turns up again under `system_dir`,
  // the later one is dropped as already seen.
  if (auto in_use = dictionary_in_use(); !in_use.empty()) dirs.push_back(in_use);
  std::error_code ec;
  if (!system_dir.empty()) {
    std::vector<std::filesystem::path> installed;
    for (const auto& entry : std::filesystem::directory_iterator(system_dir, ec)) {
      installed.push_back(entry.path());
    }
    // A directory is read in no fixed order; sorting keeps the list the same from run to run.
    std::sort(installed.begin(), installed.end());
    dirs.insert(dirs.end(), installed.begin(), installed.end());
  }
  dirs.insert(dirs.end(), added.begin(), added.end());
  std::vector<FoundDictionary> found;
  std::vector<std::filesystem::path> seen;
  for (const auto& dir : dirs) {
    const bool sources = !std::filesystem::exists(dir / "sys.dic", ec) && holds_sources(dir);
    if (!sources && !std::filesystem::is_regular_file(dir / "sys.dic", ec)) continue;
    std::error_code e;
    std::filesystem::path real = std::filesystem::canonical(dir, e);
    // When the path cannot be resolved it stands for itself, so the folder is still listed.
    if (e) real = dir;
    if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
    seen.push_back(real);
    FoundDictionary f{describe_dictionary(dir), {}};
    try {
      // Sources are taken as they are: a compile that fails says why when
      // they are first used.
      if (!sources) refuse_unusable(dir);
    } catch (const DictionaryError& refusal) {
      // A refused dictionary stays in the list with its reason, so the user learns why it cannot
      // be chosen.
      f.refused = refusal.what();
    }
    found.push_back(std::move(f));
  }
  return found;
}

std::unique_ptr<MecabModel> load_dictionary(const std::filesystem::path& dicdir,
                                            const CompileProgress& progress) {
  std::error_code ec;
  // A sys.dic wins over sources lying beside it. describe_dictionary and found_dictionaries make
  // the same test, and the three must agree or a folder would be listed as one thing and loaded as
  // another.
  if (!std::filesystem::exists(dicdir / "sys.dic", ec) && holds_sources(dicdir)) {
    const std::filesystem::path compiled = compiled_sources(dicdir, progress);
    // The compiled folder gets the same checks as one the user named, before MeCab opens it.
    refuse_unusable(compiled);
    return std::make_unique<MecabModel>(compiled);
  }
  refuse_unusable(dicdir);
  return std::make_unique<MecabModel>(dicdir);
}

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
      // Unlike a renumbered copy, a stock folder that fails ends the search: its error reaches the
      // user, and no later candidate quietly takes its place.
      return checked(std::make_unique<MecabModel>(dir),
                     "The dictionary in " + in_quotes(path_to_utf8(dir)));
    }
    if (!looked.empty()) looked += ", ";
    // Folders passed over are collected for the final message, which tells the user where UniDic
    // was expected.
    looked += in_quotes(path_to_utf8(dir));
  }
  std::string reason;
  if (try_default) {
    std::unique_ptr<MecabModel> model;
    try {
      model = std::make_unique<MecabModel>(std::nullopt);
    } catch (const DictionaryError& e) {
      // Kept and not thrown, so that the final error can give MeCab's reason in brackets after the
      // list of folders tried.
      reason = e.what();
    }
    // The file check below stands outside the try block, so its refusal reaches the caller as it
    // is and is not folded into `reason`. It needs a folder, and is skipped when MeCab does not
    // say where its dictionary lies.
    if (model) {
      // What the installation provides is taken as it is: the user chose
      // it, and its fields are named by its layout.
      if (!model->where().empty()) refuse_unusable(path_from_utf8(model->where()));
      return model;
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
