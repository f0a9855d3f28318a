// The line tagger on the tiny test dictionary, given the lines of any
// UTF-8 text as the run hands them over (split and trimmed), in every mode
// and with small pieces so that long lines are cut. A result keeps its
// shape: valid UTF-8, no line end inside, and a segmentation result ends
// with exactly one line feed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "errors.h"
#include "tag/line_tagger.h"
#include "tag/mecab_model.h"
#include "read/text_reader.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Piece sizes 1 to 16 bytes, and the real one.
constexpr std::size_t kPieceSizes = 17;

sorvika::MecabModel& tiny_model() {
  static sorvika::MecabModel model(std::filesystem::path(SORVIKA_TINYDIC));
  return model;
}

sorvika::LineTagger& tagger_for(std::size_t choice) {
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

bool starts_character(std::string_view line, std::size_t at) {
  return (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80;
}

// A piece over the bound is a single character (longer than the bound).
void check_piece(std::string_view line, std::size_t start, std::size_t end,
                 std::size_t bound) {
  if (end - start <= bound) return;
  for (std::size_t i = start + 1; i < end; ++i) {
    check(!starts_character(line, i));
  }
}

// Cuts go forward, on character boundaries, and leave pieces within the
// bound, long same-class runs cut or not.
void check_cuts(std::string_view line, std::size_t bound,
                std::size_t run_chars) {
  std::size_t start = 0;
  for (const std::size_t cut :
       sorvika::PieceCutter(bound, run_chars, tiny_model().char_classes()).cuts(line)) {
    check(cut > start && cut < line.size() && starts_character(line, cut));
    check_piece(line, start, cut, bound);
    start = cut;
  }
  check_piece(line, start, line.size(), bound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // First byte: the mode (0 segmentation, 1-9 tagging depth) and the piece.
  const int depth = data[0] % 10;
  const sorvika::Mode mode{depth == 0, depth};
  sorvika::LineTagger& tagger = tagger_for((data[0] / 10) % kPieceSizes);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Tagging reads files strictly: invalid UTF-8 never reaches the tagger.
  if (sorvika::find_invalid_utf8(text) != std::string_view::npos) return 0;

  sorvika::for_each_line(text, [&](std::string_view raw) {
    const std::string_view line = sorvika::trim_line(raw);
    check_cuts(line, 1 + data[0] % 16, 1 + data[0] % 5);
    std::string out;
    try {
      tagger.append_result(line, mode, out);
    } catch (const sorvika::AnalysisError&) {
      return;  // reported to the user as a failing line, not a fault
    }
    check(sorvika::find_invalid_utf8(out) == std::string_view::npos);
    if (mode.segmentation) {
      check(!out.empty() && out.back() == '\n');
      out.pop_back();
    }
    check(out.find_first_of("\r\n") == std::string::npos);
    // Words joined by single spaces, none before the first; segmentation
    // puts one after every word, tagging none after the last. (No word or
    // feature of the tiny dictionary starts or ends with a space.)
    check(out.find("  ") == std::string::npos);
    check(out.empty() || (out.front() != ' ' &&
                          (out.back() == ' ') == mode.segmentation));
  });
  return 0;
}
