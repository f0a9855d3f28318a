#include "analysis.h"

#include <iostream>
#include <string>

#include "dict/dictionary.h"
#include "errors.h"
#include "fs/paths.h"
#include "run/tag_run.h"

namespace sorvika::cli {

std::filesystem::path dictionary_folder(const AnalysisOptions& options) {
  return options.dicdir ? path_from_utf8(*options.dicdir) : std::filesystem::path();
}

std::unique_ptr<MecabModel> load_dictionary(std::string_view program,
                                            const AnalysisOptions& options,
                                            const CompileProgress& progress) {
  std::string note;
  auto model = load_chosen_dictionary(dictionary_folder(options), progress, &note);
  if (!note.empty()) std::cerr << program << ": " << note << std::endl;
  return model;
}

std::vector<std::filesystem::path> files_also_read(const AnalysisOptions& options,
                                                   const MecabModel& model) {
  std::vector<std::filesystem::path> read =
      dictionary_files_read(model, dictionary_folder(options));
  if (options.words_file) read.push_back(path_from_utf8(*options.words_file));
  return read;
}

std::optional<PreparedWords> prepare_own_words(std::string_view program,
                                               const AnalysisOptions& options,
                                               const MecabModel& model) {
  PreparedWords prepared;
  try {
    prepared = prepare_words(model, path_from_utf8(*options.words_file));
  } catch (const InputError& e) {
    std::cerr << program << ": " << e.what() << std::endl;
    return std::nullopt;
  }
  for (const auto& n : prepared.notes) std::cerr << program << ": " << n << std::endl;
  return prepared;
}

}  // namespace sorvika::cli
