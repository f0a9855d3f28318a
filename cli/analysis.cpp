/*
 * Turns a command's analysis options into the model it runs with, in two steps on one RunModel:
 * load_dictionary builds it, then add_own_words adds to it. Notes go to standard error under the
 * program's name, which keeps them out of results on standard output.
 */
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

RunModel load_dictionary(std::string_view program, const AnalysisOptions& options,
                         const CompileProgress& progress) {
  RunModel model({dictionary_folder(options),
                  options.words_file ? path_from_utf8(*options.words_file) : std::filesystem::path()},
                 progress);
  if (!model.note().empty()) std::cerr << program << ": " << model.note() << std::endl;
  return model;
}

// Only an InputError becomes false; other exceptions pass on to the caller.
bool add_own_words(std::string_view program, RunModel& model) {
  try {
    model.add_words();
  } catch (const InputError& e) {
    std::cerr << program << ": " << e.what() << std::endl;
    return false;
  }
  for (const auto& n : model.words().notes) std::cerr << program << ": " << n << std::endl;
  return true;
}

}  // namespace sorvika::cli
