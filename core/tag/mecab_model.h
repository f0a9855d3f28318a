// One loaded MeCab dictionary, shared by every tagger of a run.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace MeCab {
class Model;
class Tagger;
class Lattice;
}  // namespace MeCab

namespace sorvika {

class AnalysisEngine;
class CharClasses;

class MecabModel {
 public:
  // Loads the dictionary in `dicdir`, or MeCab's configured default when
  // none is given. Throws DictionaryError with MeCab's own reason.
  // `user_dic`, when given, is a compiled user dictionary loaded beside it.
  explicit MecabModel(const std::optional<std::filesystem::path>& dicdir,
                      const std::optional<std::filesystem::path>& user_dic = {});
  ~MecabModel();
  MecabModel(const MecabModel&) = delete;
  MecabModel& operator=(const MecabModel&) = delete;

  const MeCab::Model& get() const { return *model_; }
  // The folder MeCab loaded, for messages ("" when MeCab does not say).
  const std::string& where() const { return where_; }
  // The dictionary's character classes, from its char.bin; null when
  // MeCab does not say where the dictionary is.
  const std::shared_ptr<const CharClasses>& char_classes() const { return classes_; }

  // Sorvika's own engine over the same files, when it can give MeCab's
  // results for this dictionary; else null, and engine_note() says why.
  const AnalysisEngine* engine() const { return engine_.get(); }
  const std::string& engine_note() const { return engine_note_; }

 private:
  struct ModelDeleter {
    void operator()(MeCab::Model* m) const;
  };
  std::unique_ptr<MeCab::Model, ModelDeleter> model_;
  std::string where_;
  std::shared_ptr<const CharClasses> classes_;
  std::unique_ptr<const AnalysisEngine> engine_;
  std::string engine_note_;
};

// MeCab's arguments for a dictionary folder: its own dicrc doubles as the
// resource file, so no system-wide mecabrc is needed.
std::vector<std::string> mecab_arguments(
    const std::optional<std::filesystem::path>& dicdir,
    const std::optional<std::filesystem::path>& user_dic = {});

}  // namespace sorvika
