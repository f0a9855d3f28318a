// The working page: choose files, preview them, tag them.
#pragma once

#include <string>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "file_chooser.h"
#include "my_list_box.h"

class Annotator : public wxPanel {
 public:
  explicit Annotator(wxWindow* parent);

  // Replaces the file dialog (for tests).
  void set_file_chooser(FileChooser chooser) { file_chooser = std::move(chooser); }

  std::string text_dir;  // UTF-8 folder of the last chosen files
  wxButton* openfiles;
  wxComboBox* type;
  wxButton* tag_button;
  wxStaticText* info;
  MyListBox* source;
  MyListBox* target;
  wxTextCtrl* prompt;
  wxBoxSizer* vsizer;
  wxBoxSizer* top_hsizer;
  wxBoxSizer* mid_hsizer;

 private:
  void load_click(wxEvent& event);
  void source_click(wxEvent& event);
  void target_click(wxEvent& event);
  void tag_click(wxEvent& event);

  // Shows the list's selected file; does nothing without a selection or
  // when the file cannot be read (the earlier preview stays).
  void preview_selection(const MyListBox& list);
  // Sets the status line and paints it at once.
  void show_status(const std::string& text);

  FileChooser file_chooser = choose_with_dialog;
};
