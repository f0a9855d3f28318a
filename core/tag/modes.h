// The ten annotation modes: segmentation, or tagging at depth 1 to 9.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sorvika {

struct Mode {
  bool segmentation = true;
  int depth = 0;  // leading feature fields kept per word when tagging
  bool operator==(const Mode&) const = default;
};

// The labels in the chooser's order: "分词", "标注1" ... "标注9".
const std::array<std::string, 10>& mode_labels();

// The meaning of a label: segmentation for "分词" exactly, otherwise
// tagging at the depth of the label's last character.
Mode mode_from_label(std::string_view label);

// A label, or its ASCII spelling "seg", "tag1" ... "tag9"; nothing for
// anything else. Used where modes are typed rather than chosen.
std::optional<Mode> parse_mode(std::string_view text);

}  // namespace sorvika
