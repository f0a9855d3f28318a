// The renumbered UniDic copy's proof of identity: a marker written once
// its analyses were found identical to the stock dictionary's, and the
// check every load makes that neither has changed since.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tag/mecab_files.h"

namespace sorvika {

// What MeCab loads from a dictionary folder, by the name sorvika-dic
// knows it: kDictionaryFiles itself.
inline constexpr const auto& kLoadedFiles = kDictionaryFiles;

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

// The same with several places a copy may be, the first verified one
// taken (the system-wide copy, then the user's own). `note` speaks of the
// first that was verified once and is not good now, with `remake` as the
// way to make it again.
struct CopyPlace {
  std::filesystem::path dir;
  std::string remake;  // "\"sorvika-dic prepare\"", ...
};
std::vector<std::filesystem::path> with_verified_copy(
    std::vector<std::filesystem::path> dirs, const std::vector<CopyPlace>& copies,
    std::string* note = nullptr);

}  // namespace sorvika
