/*
 * Runs a line through MeCab and appends its words to the caller's string, either bare or joined to
 * their leading feature fields. append_result parses into the one shared lattice and walks its
 * nodes; when tagging, it takes each node's suffix from kept_fields, which has append_token build
 * it the first time a feature pointer is seen. Lattice and cache both change during a call, so two
 * threads must not use one object at once.
 */
#include "line_tagger.h"

#include <mecab.h>

#include <algorithm>
#include <cstring>

#include "errors.h"

namespace sorvika {

void LineTagger::TaggerDeleter::operator()(MeCab::Tagger* t) const {
  MeCab::deleteTagger(t);
}
void LineTagger::LatticeDeleter::operator()(MeCab::Lattice* l) const {
  MeCab::deleteLattice(l);
}

LineTagger::LineTagger(const MecabModel& model)
    : tagger(model.get().createTagger()),
      wakati(model.get().createTagger()),
      lattice(model.get().createLattice()) {
  // When this throws, the members already made are freed by their deleters.
  if (!tagger || !wakati || !lattice) {
    throw DictionaryError(std::string("MeCab cannot make a tagger: ") +
                          MeCab::getLastError());
  }
}

LineTagger::~LineTagger() = default;

bool append_token(std::string_view surface, const char* feature, int depth,
                  std::string& out) {
  constexpr std::string_view kBosEos = "BOS/EOS";
  // The character after the marker is checked too, so that a longer first field such as "BOS/EOSX"
  // still counts as a word.
  if (std::strncmp(feature, kBosEos.data(), kBosEos.size()) == 0 &&
      (feature[kBosEos.size()] == ',' || feature[kBosEos.size()] == '\0')) {
    return false;
  }
  // One pass up to the depth-th comma: UniDic's feature strings run to some
  // thirty fields, and only the first few are kept.
  const char* end = feature;
  // At depth 2, "X,Y,Z" stops at the second comma and keeps "X,Y"; with fewer commas the loop runs
  // to the end of the string.
  for (int commas = 0; *end != '\0'; ++end) {
    if (*end == ',' && ++commas == depth) break;
  }
  // Where the fields start in `out`. Commas are replaced only from here on, so those of the
  // surface stay: "a,b" with "X,Y" gives "a,b_X_Y".
  const std::size_t at = out.size() + surface.size() + 1;
  out.reserve(at + static_cast<std::size_t>(end - feature) + 1);
  out.append(surface);
  out += '_';
  out.append(feature, end);
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), ',',
               '_');
  return true;
}

const std::string* LineTagger::kept_fields(const char* feature, int depth) {
  // Entries are cut for one depth, so another depth empties the cache; the size limit bounds its
  // memory. Clearing also ends the life of pointers returned earlier, so a caller must be done
  // with one before the next call.
  if (depth != cached_depth_ || kept_.size() > (1u << 20)) {
    kept_.clear();
    cached_depth_ = depth;
  }
  // Kept fields always start with "_"; an empty entry is a sentence start
  // or end.
  auto [it, added] = kept_.try_emplace(feature);
  if (added) append_token("", feature, depth, it->second);
  return it->second.empty() ? nullptr : &it->second;
}

void LineTagger::append_result(std::string_view line, const Mode& mode,
                               std::string& out, std::string_view line_end) {
  MeCab::Tagger& parser = mode.segmentation ? *wakati : *tagger;
  lattice->set_sentence(line.data(), line.size());
  if (!parser.parse(lattice.get())) {
    throw AnalysisError(lattice->what() != nullptr ? lattice->what()
                                                   : "unknown error");
  }
  const MeCab::Node* node = lattice->bos_node();
  if (mode.segmentation) {
    // The same bytes as MeCab's -Owakati writer: each word's surface and a
    // space, then the line end.
    for (node = node->next; node != nullptr && node->next != nullptr;
         node = node->next) {
      out.append(node->surface, node->length);
      out += ' ';
    }
    out.append(line_end);
    return;
  }
  // Tagging puts spaces between tokens only and leaves `line_end` unused. `first` changes only
  // once a token is written, so the skipped start node causes no leading space.
  bool first = true;
  for (; node != nullptr; node = node->next) {
    const std::string* fields = kept_fields(node->feature, mode.depth);
    if (fields == nullptr) continue;
    if (!first) out += ' ';
    first = false;
    out.append(node->surface, node->length);
    out.append(*fields);
  }
}

}  // namespace sorvika
