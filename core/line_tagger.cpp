#include "line_tagger.h"

#include <mecab.h>

#include <algorithm>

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
  if (!tagger || !wakati || !lattice) {
    throw DictionaryError(std::string("MeCab cannot make a tagger: ") +
                          MeCab::getLastError());
  }
}

LineTagger::~LineTagger() = default;

bool append_token(std::string_view surface, std::string_view feature, int depth,
                  std::string& out) {
  std::size_t end = 0;
  int fields = 0;
  while (fields < depth) {
    const std::size_t comma = feature.find(',', end);
    ++fields;
    if (comma == std::string_view::npos) {
      end = feature.size();
      break;
    }
    if (fields == depth) {
      end = comma;
      break;
    }
    end = comma + 1;
  }
  const std::string_view kept = feature.substr(0, end);
  const std::string_view first = kept.substr(0, kept.find(','));
  if (first == "BOS/EOS") return false;
  out.append(surface);
  out += '_';
  const std::size_t at = out.size();
  out.append(kept);
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), ',',
               '_');
  return true;
}

void LineTagger::append_result(std::string_view line, const Mode& mode,
                               std::string& out, std::string_view line_end) {
  MeCab::Tagger& parser = mode.segmentation ? *wakati : *tagger;
  lattice->set_sentence(line.data(), line.size());
  if (!parser.parse(lattice.get())) {
    throw Error(std::string("MeCab cannot analyse a line: ") +
                lattice->what());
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
  bool first = true;
  for (; node != nullptr; node = node->next) {
    const std::size_t before = out.size();
    if (!first) out += ' ';
    if (append_token(std::string_view(node->surface, node->length),
                     node->feature, mode.depth, out)) {
      first = false;
    } else {
      out.resize(before);
    }
  }
}

}  // namespace sorvika
