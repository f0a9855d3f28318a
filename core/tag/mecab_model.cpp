/*
 * Loads MeCab's model and what goes with it, in a fixed order: the dictionary's files are checked,
 * MeCab loads them, the folder and character classes are taken from the dictionary it opened, and
 * for a folder the caller named the analysis engine is opened too. A load that MeCab refuses
 * throws DictionaryError with MeCab's own reason.
 */
#include "tag/mecab_model.h"

#include <mecab.h>

#include "errors.h"
#include "tag/analysis_engine.h"
#include "tag/char_classes.h"
#include "tag/dictionary_check.h"
#include "fs/paths.h"

namespace sorvika {

std::vector<std::string> mecab_arguments(
    const std::optional<std::filesystem::path>& dicdir,
    const std::optional<std::filesystem::path>& user_dic) {
  // The first argument stands for the program's name, as in main, and MeCab reads no option from
  // it.
  std::vector<std::string> args{"sorvika"};
  if (dicdir) {
    // MeCab takes its paths as UTF-8 on every platform.
    args.insert(args.end(), {"-r", path_to_utf8(*dicdir / "dicrc"), "-d",
                             path_to_utf8(*dicdir)});
  }
  if (user_dic) args.insert(args.end(), {"-u", path_to_utf8(*user_dic)});
  return args;
}

void MecabModel::ModelDeleter::operator()(MeCab::Model* m) const {
  MeCab::deleteModel(m);
}

MecabModel::MecabModel(const std::optional<std::filesystem::path>& dicdir,
                       const std::optional<std::filesystem::path>& user_dic) {
  // MeCab trusts what is inside the files it maps: a damaged one would
  // take the process down, so each is checked first (once per version).
  if (const auto folder = dicdir ? dicdir : default_dicdir()) {
    check_dicrc(*folder);
    check_dictionary_once(*folder, user_dic);
  }
  std::vector<std::string> args = mecab_arguments(dicdir, user_dic);
  std::vector<char*> argv;
  // argv points into the strings of `args`, which must therefore not change or go away before
  // createModel returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  model_.reset(MeCab::createModel(static_cast<int>(args.size()), argv.data()));
  if (!model_) {
    // Fetched before another call to MeCab could replace it.
    const std::string reason = MeCab::getLastError();
    const std::string place =
        dicdir ? "the dictionary in " + in_quotes(path_to_utf8(*dicdir))
               : std::string("MeCab's default dictionary");
    throw DictionaryError("MeCab cannot load " + place + ": " + reason +
                          (dicdir ? ". Install that dictionary again or choose another folder."
                                  : ". Reinstall UniDic or choose another folder."));
  }
  const MeCab::DictionaryInfo* info = model_->dictionary_info();
  if (info != nullptr && info->filename != nullptr) {
    // Taken from the file that MeCab opened, so the folder is known even when the caller named
    // none.
    where_ = path_to_utf8(path_from_utf8(info->filename).parent_path());
    classes_ = std::make_shared<const CharClasses>(path_from_utf8(where_) / "char.bin");
  }
  if (!dicdir) {
    // MeCab's default reads a system-wide resource file too.
    engine_note_ = "MeCab's default dictionary is analysed by MeCab itself";
  } else {
    engine_ = AnalysisEngine::open(*dicdir, user_dic, engine_note_);
  }
}

MecabModel::~MecabModel() = default;

}  // namespace sorvika
