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
// executable (how a packaged build ships it), then where systems install it.
std::vector<std::filesystem::path> unidic_candidates();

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
