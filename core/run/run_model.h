// The model a run, a count, a search, the Columns sample or a command
// analyses with, as the user chose it: the dictionary folder (or UniDic
// as found) and own words beside it. Built in two steps, so that a caller
// can refuse outputs and check columns against the dictionary before own
// words are compiled.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dict/own_words.h"
#include "dict/source_dictionary.h"
#include "tag/mecab_model.h"

namespace sorvika {

struct ModelChoice {
  std::filesystem::path dicdir;      // "" for UniDic as found
  std::filesystem::path words_file;  // "" for none
};

class RunModel {
 public:
  // Loads the dictionary (load_chosen_dictionary); `progress` hears of a
  // folder of sources being compiled. Throws DictionaryError.
  explicit RunModel(ModelChoice choice, const CompileProgress& progress = {});

  // How UniDic was found, when it was looked for ("" when nothing to say).
  const std::string& note() const { return note_; }
  const MecabModel& model() const { return *model_; }
  std::unique_ptr<MecabModel> take() { return std::move(model_); }

  // The files read besides the inputs, which no output may replace: the
  // dictionary's files and the words file.
  std::vector<std::filesystem::path> files_read() const;

  // Loads the own words beside the dictionary, once; nothing without a
  // words file. Throws as prepare_words does.
  void add_words();
  // What add_words prepared: the count, forms and notes (its model is the
  // one model() now gives).
  const PreparedWords& words() const { return words_; }

 private:
  ModelChoice choice_;
  std::string note_;
  std::unique_ptr<MecabModel> model_;
  PreparedWords words_;
  bool words_added_ = false;
};

// The whole model in one step: the dictionary, then the words.
std::unique_ptr<MecabModel> load_run_model(const ModelChoice& choice);

}  // namespace sorvika
