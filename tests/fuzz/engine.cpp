// Our engine against MeCab's own analysis on any bytes as one sentence:
// the first byte picks the dictionary (the tiny test one, UniDic, IPADIC,
// JUMANDIC, or one with keys that end inside a character), the rest is the
// sentence. Every word's place, length,
// feature and unknown-ness must be MeCab's, and so must a failure.
#include <mecab.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "errors.h"
#include "tag/analysis_engine.h"
#include "tag/mecab_model.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Pair {
  std::unique_ptr<sorvika::MecabModel> model;
  MeCab::Tagger* tagger = nullptr;
  MeCab::Lattice* lattice = nullptr;
  std::unique_ptr<sorvika::EngineLattice> ours;
};

Pair& pair_for(std::size_t choice) {
  static const std::array<const char*, 5> dirs = {SORVIKA_TINYDIC, "/var/lib/mecab/dic/unidic",
                                                  "/var/lib/mecab/dic/ipadic-utf8",
                                                  "/var/lib/mecab/dic/juman-utf8", SORVIKA_CUTDIC};
  static std::array<Pair, 5> pairs;
  Pair& p = pairs[choice];
  if (!p.model) {
    p.model = std::make_unique<sorvika::MecabModel>(std::filesystem::path(dirs[choice]));
    check(p.model->engine() != nullptr);
    p.tagger = p.model->get().createTagger();
    p.lattice = p.model->get().createLattice();
    p.ours = std::make_unique<sorvika::EngineLattice>(*p.model->engine());
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Pair& p = pair_for(data[0] % 5);
  // A NUL after the sentence, as every caller gives it.
  const std::string sentence(reinterpret_cast<const char*>(data + 1), size - 1);

  p.lattice->set_sentence(sentence.c_str(), sentence.size());
  const bool mecab_ok = p.tagger->parse(p.lattice);
  std::vector<sorvika::AnalysedWord> expected;
  if (mecab_ok) {
    for (const MeCab::Node* n = p.lattice->bos_node()->next; n != nullptr && n->next != nullptr;
         n = n->next) {
      expected.push_back(sorvika::AnalysedWord{
          static_cast<std::uint32_t>(n->surface - sentence.c_str()), n->length, n->feature,
          n->stat == MECAB_UNK_NODE});
    }
  }
  try {
    const std::vector<sorvika::AnalysedWord>& got = p.ours->analyse(sentence);
    check(mecab_ok);
    check(got.size() == expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      check(got[i].offset == expected[i].offset);
      check(got[i].length == expected[i].length);
      check(got[i].unknown == expected[i].unknown);
      check(std::strcmp(got[i].feature, expected[i].feature) == 0);
    }
  } catch (const sorvika::AnalysisError&) {
    check(!mecab_ok);
  }
  return 0;
}
