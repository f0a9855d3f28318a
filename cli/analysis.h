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
#include "tag/mecab_model.h"

namespace sorvika::cli {

// --dicdir's folder, or "" for UniDic as it is found.
std::filesystem::path dictionary_folder(const AnalysisOptions& options);

// The dictionary chosen (load_chosen_dictionary), the note on how it was
// found said. `progress` hears of a folder of sources being compiled.
std::unique_ptr<MecabModel> load_dictionary(std::string_view program,
                                            const AnalysisOptions& options,
                                            const CompileProgress& progress = {});

// The files read besides the inputs: the dictionary's and the words file.
// No output may replace one of them.
std::vector<std::filesystem::path> files_also_read(const AnalysisOptions& options,
                                                   const MecabModel& model);

// The words of --words beside `model`, their notes said. Nothing, said,
// for a words file that cannot be used: a mistake in the command (status
// 2), so nothing is analysed.
std::optional<PreparedWords> prepare_own_words(std::string_view program,
                                               const AnalysisOptions& options,
                                               const MecabModel& model);

}  // namespace sorvika::cli
