// The status line's texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvika {

inline constexpr std::string_view kTaggingComplete = "Tagging complete.";

// Said after a completed run that used the user's own words; `forms` are
// the entries they became, said when conjugating words made more.
inline std::string own_words_status(std::size_t count, std::size_t forms = 0) {
  return "Own words used: " + std::to_string(count) +
         (forms > count ? " (" + std::to_string(forms) + " forms)" : std::string()) + ".";
}

// "Tagging <path>......", shown before a file's work starts.
inline std::string tagging_status(std::string_view shown_path) {
  return "Tagging " + std::string(shown_path) + "......";
}

// What the status line says when a run stops at a file.
inline std::string stopped_status(std::string_view reason) {
  return "Tagging stopped. " + std::string(reason);
}

// What the status line says when a run is refused before any file starts.
inline std::string not_started_status(std::string_view reason) {
  return "Nothing was tagged. " + std::string(reason);
}

// What the status line says when the user stopped a run.
inline std::string stopped_by_user_status(std::size_t written, std::size_t listed) {
  return "Tagging stopped: " + std::to_string(written) + " of " +
         std::to_string(listed) + (listed == 1 ? " output" : " outputs") +
         " written.";
}

}  // namespace sorvika
