// Finding UniDic without any setting, and refusing a dictionary that is
// not UniDic (an IPADIC system default would silently give another tagset).
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dict/renumbered_copy.h"
#include "dict/source_dictionary.h"
#include "fs/user_cache.h"
#include "tag/mecab_model.h"

namespace sorvika {

// Where UniDic is looked for, in order: a "unidic" folder beside the
// executable (how a packaged build ships it), then where systems install it;
// on Linux, a verified renumbered copy (system_renumbered_unidic_dir(), else
// renumbered_unidic_dir()) comes just before the dictionary it was made from.
// When a copy is there but passed over, `note` (when given) gets a line
// for the user saying why; else it is left empty.
std::vector<std::filesystem::path> unidic_candidates(std::string* note = nullptr);

// The same places without any renumbered copy: where the stock UniDic is.
std::vector<std::filesystem::path> stock_unidic_candidates();

// The first of `dirs` that holds a compiled dictionary, or an empty path.
std::filesystem::path first_dictionary(
    const std::vector<std::filesystem::path>& dirs);


// Where `sorvika-dic prepare` keeps its renumbered UniDic, which MeCab
// analyses faster with: $XDG_CACHE_HOME/sorvika/unidic, else
// ~/.cache/sorvika/unidic. Empty on Windows (the package ships one
// renumbered already) and when neither variable is set.
std::filesystem::path renumbered_unidic_dir();

// Where the Debian package keeps the renumbered copy of the system's
// UniDic, made at install and again when UniDic is updated, for every
// user: /var/lib/sorvika/unidic. Empty on Windows. A run takes it before
// the user's own copy (renumbered_unidic_dir()).
std::filesystem::path system_renumbered_unidic_dir();

// Loads the first candidate that holds a compiled dictionary, or else
// MeCab's configured default when `try_default`, and checks that it is
// UniDic. Throws DictionaryError saying where it looked and what to do.
std::unique_ptr<MecabModel> load_unidic(
    const std::vector<std::filesystem::path>& candidates,
    bool try_default = true);

// Loads the dictionary the user named, as it is. A folder of a
// dictionary's sources is compiled first (once, into the user's cache; see
// compiled_sources), and `progress` hears how far that is.
std::unique_ptr<MecabModel> load_dictionary(const std::filesystem::path& dicdir,
                                            const CompileProgress& progress = {});

// The dictionary a run loads, as the user chose it: the folder `dicdir`
// (load_dictionary), or UniDic as found when it is empty (load_unidic of
// unidic_candidates, whose `note` this hands on). The one way every run,
// count, search and sample loads its model.
std::unique_ptr<MecabModel> load_chosen_dictionary(const std::filesystem::path& dicdir,
                                                   const CompileProgress& progress = {},
                                                   std::string* note = nullptr);

// What a person needs to know of a dictionary folder, read from its files
// without loading it.
struct DictionaryDescription {
  std::filesystem::path folder;
  // A name a person recognises: "UniDic" (with the version its dicrc or
  // a version file states), "IPADIC", "NAIST-jdic", "JUMANDIC", else the
  // folder's name.
  std::string name;
  // What tells editions and releases apart, where it can be told: UniDic's
  // kind of Japanese ("contemporary written", "spoken, CSJ", ...) by its
  // folder's or dicrc's words, and the release of a dictionary Debian
  // installed by its package's version ("2.7.0"); "" when unknown.
  std::string edition;
  // The name with the edition, as a list shows it: "IPADIC 2.7.0",
  // "UniDic 3.1.1 (contemporary written)".
  std::string title() const;
  std::string charset;              // sys.dic's header: "UTF-8", "EUC-JP", ...; "" unread
  std::vector<std::string> fields;  // dictionary_field_names
  bool renumbered_copy = false;     // holds the verified marker
  std::string copy_problem;         // why such a copy is not good now; "" when it is
  // For a folder of sources: their charset, and where they were compiled
  // ("sources in EUC-JP, compiled for UTF-8 into ..."); "" for a compiled one.
  std::string sources;
  std::vector<std::string> source_warnings;  // see sources_charset
  // Why MeCab rather than Sorvika's own engine analyses with it
  // (engine_refusal); "" when the engine does.
  std::string engine_refusal;
};

DictionaryDescription describe_dictionary(const std::filesystem::path& dir);

// A dictionary a person may choose, or why it cannot be used.
struct FoundDictionary {
  DictionaryDescription description;
  std::string refused;  // "" when usable
};

// The dictionaries to choose from: the one a run uses by default
// (dictionary_in_use), each folder under `system_dir` that holds one (on
// Debian, /var/lib/mecab/dic), then `added` (compiled, or sources); a folder already listed under
// another name (Debian's "debian" alternatives link) is listed once.
std::vector<FoundDictionary> found_dictionaries(
    const std::vector<std::filesystem::path>& added = {},
    const std::filesystem::path& system_dir =
#ifdef _WIN32
        {}
#else
        "/var/lib/mecab/dic"
#endif
);

// The folder a run with no dictionary named uses: the first of
// unidic_candidates() that holds one, else MeCab's default; empty when
// there is none.
std::filesystem::path dictionary_in_use();

// True when the model analyses a known word with UniDic's part-of-speech
// scheme.
bool is_unidic(const MecabModel& model);

}  // namespace sorvika
