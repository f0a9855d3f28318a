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
#include "fs/user_cache.h"
#include "tag/mecab_model.h"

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


// Where `sorvika-dic prepare` keeps its renumbered UniDic, which MeCab
// analyses faster with: $XDG_CACHE_HOME/sorvika/unidic, else
// ~/.cache/sorvika/unidic. Empty on Windows (the package ships one
// renumbered already) and when neither variable is set.
std::filesystem::path renumbered_unidic_dir();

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
