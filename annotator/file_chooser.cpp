#include "file_chooser.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include <filesystem>
#include <system_error>

#include "fs/paths.h"
#include "remembered.h"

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

std::string dialog_folder() {
  const std::string folder = remembered(kLastFolderKey);
  std::error_code ec;
  if (folder.empty() ||
      !std::filesystem::is_directory(sorvika::path_from_utf8(folder), ec)) {
    return "";  // the dialog's own choice
  }
  return folder;
}

std::optional<std::vector<std::string>> choose_with_dialog(wxWindow* parent) {
  // Asked for existing files, the dialog itself says when a typed name does
  // not exist and stays open. The page remembers the folder chosen from.
  wxFileDialog dialog(parent, "Choose Text files",
                      wxString::FromUTF8(dialog_folder()), "",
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
  wxFileDialog dialog(parent, "Choose a words file",
                      wxString::FromUTF8(dialog_folder()), "",
                      "Words files (*.csv)|*.csv;*.CSV|All files|*",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  const std::string path = dialog.GetPath().utf8_string();
  remember(kLastFolderKey, sorvika::directory_part(path));
  return path;
}

std::optional<std::string> choose_folder_with_dialog(wxWindow* parent) {
  wxDirDialog dialog(parent, "Choose a dictionary folder (the one that holds sys.dic, or its sources)",
                     "", wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetPath().utf8_string();
}
