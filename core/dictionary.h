// Finding UniDic without any setting, and refusing a dictionary that is
// not UniDic (an IPADIC system default would silently give another tagset).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "mecab_model.h"

namespace sorvika {

// Where UniDic is looked for, in order: a "unidic" folder beside the
// executable (how a packaged build ships it), then where systems install it;
// on Linux, a verified renumbered copy (renumbered_unidic_dir()) comes just
// before the dictionary it was made from.
std::vector<std::filesystem::path> unidic_candidates();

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

// Written into a renumbered copy once its analyses were found identical to
// the stock dictionary's; holds dictionary_identity() of that one.
inline constexpr const char* kVerifiedMarker = "sorvika-verified.txt";

// What a copy is tied to: the stock folder, and the size and modification
// time of each file MeCab loads from it, so that an updated UniDic
// makes the copy stale.
std::string dictionary_identity(const std::filesystem::path& stock);

// True when `copy` is a verified renumbered copy of the dictionary in
// `stock` as it is now, and still whole.
bool is_verified_copy_of(const std::filesystem::path& copy,
                         const std::filesystem::path& stock);

// `dirs` with `copy` put before the first that holds a dictionary, when
// `copy` is a verified copy of that one; otherwise `dirs` as they are.
std::vector<std::filesystem::path> with_verified_copy(
    std::vector<std::filesystem::path> dirs, const std::filesystem::path& copy);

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
