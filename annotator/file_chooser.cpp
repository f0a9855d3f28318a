#include "file_chooser.h"

#include <wx/filedlg.h>

std::optional<std::vector<std::string>> choose_with_dialog(wxWindow* parent) {
  wxFileDialog dialog(parent, "Choose Text files", "", "",
                      "Text files (*.txt)|*.txt", wxFD_OPEN | wxFD_MULTIPLE);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  wxArrayString paths;
  dialog.GetPaths(paths);
  std::vector<std::string> chosen;
  for (const auto& p : paths) chosen.push_back(p.utf8_string());
  return chosen;
}
