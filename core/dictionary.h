// Finding UniDic without any setting, and refusing a dictionary that is
// not UniDic (an IPADIC system default would silently give another tagset).
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mecab_model.h"

namespace sorvika {

// Where UniDic is looked for, in order: a "unidic" folder beside the
// executable (how a packaged build ships it), then where systems install it;
// on Linux, a verified renumbered copy (renumbered_unidic_dir()) comes just
// before the dictionary it was made from.
// When a copy is there but passed over, `note` (when given) gets a line
// for the user saying why; else it is left empty.
std::vector<std::filesystem::path> unidic_candidates(std::string* note = nullptr);

// The same places without any renumbered copy: where the stock UniDic is.
std::vector<std::filesystem::path> stock_unidic_candidates();

// The first of `dirs` that holds a compiled dictionary, or an empty path.
std::filesystem::path first_dictionary(
    const std::vector<std::filesystem::path>& dirs);

// Sorvika's folder in the user's cache, for the dictionaries it makes:
// $XDG_CACHE_HOME/sorvika, else ~/.cache/sorvika; %LOCALAPPDATA%\Sorvika on
// Windows. Empty when none of these is set.
std::filesystem::path user_cache_dir();

// Where `sorvika-dic prepare` keeps its renumbered UniDic, which MeCab
// analyses faster with: $XDG_CACHE_HOME/sorvika/unidic, else
// ~/.cache/sorvika/unidic. Empty on Windows (the package ships one
// renumbered already) and when neither variable is set.
std::filesystem::path renumbered_unidic_dir();

// What MeCab loads from a dictionary folder.
inline constexpr std::array<const char*, 5> kLoadedFiles = {
    "sys.dic", "unk.dic", "matrix.bin", "char.bin", "dicrc"};

// Written into a renumbered copy once its analyses were found identical to
// the stock dictionary's: dictionary_identity() of that one, then the
// size, modification time and content hash of each file the copy itself
// loads.
inline constexpr const char* kVerifiedMarker = "sorvika-verified.txt";

// What a copy is tied to: the stock folder, and the size and modification
// time of each file MeCab loads from it, so that an updated UniDic
// makes the copy stale. Empty when a file cannot be looked at.
std::string dictionary_identity(const std::filesystem::path& stock);

// Writes kVerifiedMarker into `copy`, for a stock dictionary of
// `stock_identity` (taken before the copy was made, so that a stock
// dictionary updated meanwhile shows). Reads every file of the copy for
// its hash. Throws InputError or OutputError.
void mark_verified(const std::filesystem::path& copy,
                   const std::string& stock_identity);

// How far a copy is checked: `quick` compares each file's size and
// modification time with the marker's, as every load does; `content`
// reads the files and compares their hashes too.
enum class CopyCheck { quick, content };

// What became of a renumbered copy, and why, for a person (empty when good).
struct CopyState {
  enum class Kind {
    good,
    unverified,   // no copy there, or never verified
    other_stock,  // of another dictionary, or of this one before an update
    damaged,      // its own files changed, or are missing, since verified
  };
  Kind kind = Kind::good;
  std::string why;
};

// Whether `copy` is a whole, verified renumbered copy of the dictionary in
// `stock` as it is now.
CopyState check_copy(const std::filesystem::path& copy,
                     const std::filesystem::path& stock,
                     CopyCheck check = CopyCheck::quick);

// check_copy(copy, stock, check).why.
std::string copy_problem(const std::filesystem::path& copy,
                         const std::filesystem::path& stock,
                         CopyCheck check = CopyCheck::quick);

// copy_problem(copy, stock) is empty.
bool is_verified_copy_of(const std::filesystem::path& copy,
                         const std::filesystem::path& stock);

// `dirs` with `copy` put before the first that holds a dictionary, when
// `copy` is a verified copy of that one; otherwise `dirs` as they are,
// and `note` (when given) says why a copy that is there was passed over.
std::vector<std::filesystem::path> with_verified_copy(
    std::vector<std::filesystem::path> dirs, const std::filesystem::path& copy,
    std::string* note = nullptr);

// Loads the first candidate that holds a compiled dictionary, or else
// MeCab's configured default when `try_default`, and checks that it is
// UniDic. Throws DictionaryError saying where it looked and what to do.
std::unique_ptr<MecabModel> load_unidic(
    const std::vector<std::filesystem::path>& candidates,
    bool try_default = true);

// Loads the dictionary the user named, as it is.
std::unique_ptr<MecabModel> load_dictionary(const std::filesystem::path& dicdir);

// True when the model analyses a known word with UniDic's part-of-speech
// scheme.
bool is_unidic(const MecabModel& model);

}  // namespace sorvika
