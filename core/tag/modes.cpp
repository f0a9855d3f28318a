/*
 * Maps labels and typed names to modes through one table, where index 0 is segmentation and index
 * n is tagging at depth n.
 */
#include "tag/modes.h"

namespace sorvika {

const std::array<std::string, 10>& mode_labels() {
  static const std::array<std::string, 10> labels = {
      "分词",  "标注1", "标注2", "标注3", "标注4",
      "标注5", "标注6", "标注7", "标注8", "标注9"};
  return labels;
}

Mode mode_from_label(std::string_view label) {
  // An empty label counts as segmentation, so back() below has a character to read: "标注3" ends in
  // '3' and gives depth 3.
  if (label == mode_labels()[0] || label.empty()) return Mode{};
  return Mode{false, label.back() - '0'};
}

std::optional<Mode> parse_mode(std::string_view text) {
  if (text == "seg" || text == mode_labels()[0]) return Mode{};
  for (int depth = 1; depth <= 9; ++depth) {
    if (text == mode_labels()[depth] || text == "tag" + std::to_string(depth)) {
      return Mode{false, depth};
    }
  }
  return std::nullopt;
}

}  // namespace sorvika
