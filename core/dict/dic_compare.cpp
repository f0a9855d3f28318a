/*
 * Loads two MeCab dictionaries side by side, feeds both the same lines and stops at the first line
 * whose output text differs. compare_analyses() builds a fresh pair of Output objects for each way
 * of printing, so that an option such as -Owakati is there when the model is made. Each Output
 * owns a model and its tagger and returns results as strings, which the loop compares byte for
 * byte.
 */
#include "dict/dic_compare.h"

#include <mecab.h>

#include <memory>
#include <vector>

#include "errors.h"
#include "tag/mecab_model.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

struct ModelDeleter {
  void operator()(MeCab::Model* m) const { MeCab::deleteModel(m); }
};
struct TaggerDeleter {
  void operator()(MeCab::Tagger* t) const { MeCab::deleteTagger(t); }
};

// One way of MeCab's output, from one dictionary.
class Output {
 public:
  Output(const std::filesystem::path& dicdir, const std::vector<std::string>& extra) {
    std::vector<std::string> args = mecab_arguments(dicdir);
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change before createModel() returns.
    for (auto& a : args) argv.push_back(a.data());
    model_.reset(MeCab::createModel(static_cast<int>(argv.size()), argv.data()));
    if (model_) tagger_.reset(model_->createTagger());
    if (!tagger_) {
      throw DictionaryError("MeCab cannot load the dictionary in " +
                            in_quotes(path_to_utf8(dicdir)) + ": " +
                            MeCab::getLastError());
    }
  }
  std::string parse(const std::string& line, int nbest) {
    const char* out = nbest > 1 ? tagger_->parseNBest(nbest, line.c_str())
                                : tagger_->parse(line.c_str());
    // A null result becomes text, so a line that fails with only one of the dictionaries shows as
    // a difference.
    return out != nullptr ? std::string(out) : "(failed: " + std::string(tagger_->what()) + ")";
  }

 private:
  std::unique_ptr<MeCab::Model, ModelDeleter> model_;
  // Declared after model_, so it is destroyed before the model it came from.
  std::unique_ptr<MeCab::Tagger, TaggerDeleter> tagger_;
};

}  // namespace

std::string compare_analyses(const std::filesystem::path& a,
                             const std::filesystem::path& b,
                             std::string_view text) {
  struct Way {
    const char* name;
    std::vector<std::string> args;
    int nbest;
  };
  const Way ways[] = {{"default output", {}, 1},
                      {"-Owakati", {"-Owakati"}, 1},
                      {"3 best analyses", {}, 3}};
  for (const Way& way : ways) {
    Output x(a, way.args);
    Output y(b, way.args);
    std::size_t line_no = 0;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t nl = text.find('\n', at);
      if (nl == std::string_view::npos) nl = text.size();
      const std::string line(text.substr(at, nl - at));
      at = nl + 1;
      ++line_no;
      if (x.parse(line, way.nbest) != y.parse(line, way.nbest)) {
        return std::string(way.name) + " differs on line " +
               std::to_string(line_no) + ": " + line;
      }
    }
  }
  return {};
}

}  // namespace sorvika
