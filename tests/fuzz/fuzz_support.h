// What the fuzz targets on the tiny test dictionary share: a failed check
// is a crash that libFuzzer keeps, the taggers for each piece size, and
// which of MeCab's failures a line may legitimately cause.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "errors.h"
#include "tag/line_tagger.h"
#include "tag/mecab_model.h"

namespace fuzz {

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Piece sizes 1 to 16 bytes, and the real one.
constexpr std::size_t kPieceSizes = 17;

// The tiny test dictionary, loaded once.
inline sorvika::MecabModel& tiny_model() {
  static sorvika::MecabModel model(std::filesystem::path(SORVIKA_TINYDIC));
  return model;
}

// The tagger whose pieces are `choice` + 1 bytes (the real size for the
// last), one per size, over one loaded tiny dictionary.
inline sorvika::LineTagger& tagger_for(std::size_t choice) {
  sorvika::MecabModel& model = tiny_model();
  static std::array<std::unique_ptr<sorvika::LineTagger>, kPieceSizes> taggers;
  auto& tagger = taggers[choice];
  if (!tagger) {
    const std::size_t piece =
        choice + 1 < kPieceSizes ? choice + 1 : sorvika::kMaxPieceBytes;
    tagger = std::make_unique<sorvika::LineTagger>(model, piece);
  }
  return *tagger;
}

// MeCab gives up on a line ("too long sentence.") only when its path cost
// overflows: the tiny dictionary's dearest word, Z, costs 30000 a byte, so
// no line shorter than 2^31 / 30000 bytes can. Any other AnalysisError, or
// this one on a shorter line, is a fault.
constexpr std::size_t kShortestUnanalysable = (std::size_t{1} << 31) / 30000;

inline bool legitimate(const sorvika::AnalysisError& e,
                       std::size_t longest_line) {
  return std::string_view(e.what()).starts_with("too long sentence") &&
         longest_line >= kShortestUnanalysable;
}

// A line without its spaces and ideographic spaces, which MeCab takes
// for no word's part (the tiny dictionary's SPACE class).
inline std::string without_spaces(std::string_view line) {
  std::string kept;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') continue;
    if (line.substr(i).starts_with("\u3000")) {
      i += 2;
      continue;
    }
    kept += line[i];
  }
  return kept;
}

}  // namespace fuzz
