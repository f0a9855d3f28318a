// The model a command analyses with, as its analysis options choose it:
// the dictionary, the files that come with it, and own words.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "dict/own_words.h"
#include "dict/source_dictionary.h"
#include "run/run_model.h"
#include "tag/mecab_model.h"

namespace sorvika::cli {

// --dicdir's folder, or "" for UniDic as it is found.
std::filesystem::path dictionary_folder(const AnalysisOptions& options);

// The dictionary chosen (the run's model, its first step), the note on how
// it was found said. `progress` hears of a folder of sources being compiled.
RunModel load_dictionary(std::string_view program, const AnalysisOptions& options,
                         const CompileProgress& progress = {});

// The words of --words beside the dictionary (the model's second step),
// their notes said. False, said, for a words file that cannot be used: a
// mistake in the command (status 2), so nothing is analysed.
bool add_own_words(std::string_view program, RunModel& model);

}  // namespace sorvika::cli
