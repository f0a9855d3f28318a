#include "encoding_prompt.h"

#include <wx/msgdlg.h>

std::string encoding_question(const std::vector<FileEncoding>& files) {
  std::string text =
      files.size() == 1
          ? "This file is not UTF-8. It looks like the encoding shown:\n\n"
          : std::to_string(files.size()) +
                " files are not UTF-8. They look like the encodings shown:\n\n";
  for (std::size_t i = 0; i < files.size() && i < kMaxNamedFiles; ++i) {
    text += files[i].name + "    " + files[i].encoding + "\n";
  }
  if (files.size() > kMaxNamedFiles) {
    const std::size_t more = files.size() - kMaxNamedFiles;
    text += "… and " + std::to_string(more) +
            (more == 1 ? " more file.\n" : " more files.\n");
  }
  text += files.size() == 1 ? "\nRead it as shown, or cancel and tag nothing?"
                            : "\nRead them as shown, or cancel and tag nothing?";
  return text;
}

bool ask_with_dialog(wxWindow* parent, const std::vector<FileEncoding>& files) {
  wxMessageDialog dialog(parent, wxString::FromUTF8(encoding_question(files)),
                         "Sorvika", wxOK | wxCANCEL | wxICON_QUESTION);
  dialog.SetOKCancelLabels("Read them as shown", "Cancel");
  return dialog.ShowModal() == wxID_OK;
}
