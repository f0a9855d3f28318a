#include "file_chooser.h"

#include <wx/filedlg.h>

std::string text_files_wildcard() {
  std::string wildcard = "Text files (*.txt)|*.txt";
#ifndef __WXMSW__
  // GTK matches patterns with case, so list .TXT, .Txt and the rest too;
  // Windows matches without.
  for (int variant = 1; variant < 8; ++variant) {
    std::string pattern = "*.txt";
    for (int i = 0; i < 3; ++i) {
      if (variant & (1 << i)) pattern[2 + i] = static_cast<char>(pattern[2 + i] - 32);
    }
    wildcard += ";" + pattern;
  }
#endif
  return wildcard;
}

std::optional<std::vector<std::string>> choose_with_dialog(wxWindow* parent) {
  // Asked for existing files, the dialog itself says when a typed name does
  // not exist and stays open.
  wxFileDialog dialog(parent, "Choose Text files", "", "",
                      wxString::FromUTF8(text_files_wildcard()),
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  wxArrayString paths;
  dialog.GetPaths(paths);
  std::vector<std::string> chosen;
  for (const auto& p : paths) chosen.push_back(p.utf8_string());
  return chosen;
}

std::optional<std::string> choose_words_with_dialog(wxWindow* parent) {
  wxFileDialog dialog(parent, "Choose a words file", "", "",
                      "Words files (*.csv)|*.csv;*.CSV|All files|*",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetPath().utf8_string();
}
