/*
 * Loads the chosen dictionary at construction and, when add_words is called, swaps in a model that
 * has the user's own words too.
 */
#include "run/run_model.h"

#include "dict/dictionary.h"
#include "run/tag_run.h"

namespace sorvika {

// The loader uses choice_ and note_, so both must stay declared before model_.
RunModel::RunModel(ModelChoice choice, const CompileProgress& progress)
    : choice_(std::move(choice)),
      model_(load_chosen_dictionary(choice_.dicdir, progress, &note_)) {}

std::vector<std::filesystem::path> RunModel::files_read() const {
  std::vector<std::filesystem::path> read = dictionary_files_read(*model_, choice_.dicdir);
  if (!choice_.words_file.empty()) read.push_back(choice_.words_file);
  return read;
}

void RunModel::add_words() {
  if (choice_.words_file.empty() || words_added_) return;
  words_ = prepare_words(*model_, choice_.words_file);
  // Set only after success, so a throw leaves the dictionary's model in place.
  words_added_ = true;
  model_ = std::move(words_.model);
}

std::unique_ptr<MecabModel> load_run_model(const ModelChoice& choice) {
  RunModel model(choice);
  model.add_words();
  return model.take();
}

}  // namespace sorvika
