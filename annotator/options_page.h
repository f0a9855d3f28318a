// The Options page, beside the working page: every choice beyond the ten
// modes, so that the working page stays as plain as its four controls.
// Own words for the session, and a layout of columns (ColumnsPage) that OK
// writes instead of the mode.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "annotator.h"
#include "file_chooser.h"

class ColumnsPage;

class OptionsPage : public wxPanel {
 public:
  OptionsPage(wxWindow* parent, Annotator* annotator);
  ~OptionsPage() override;

  // Replaces the words file dialog (for tests).
  void set_words_chooser(WordsChooser chooser) { words_chooser = std::move(chooser); }
  // Replaces the message box that shows a refused words file (for tests).
  void set_error_reporter(ErrorReporter reporter) { error_reporter = std::move(reporter); }
  // True while a chosen words file is being read.
  bool reading_words() const { return words_reader.joinable(); }

  // Own words: the button chooses a file, which is read and checked away
  // from the GUI thread; the label names it and its count, the note tells
  // of rows used in place of others or why the file was refused.
  wxButton* words_button;
  wxButton* words_clear;
  wxStaticText* words_label;
  wxStaticText* words_note;
  ColumnsPage* columns;

 private:
  struct WordsRead {
    std::string file;
    std::size_t count = 0;
    std::string note;   // the first note on the rows, if any
    std::string error;  // why the file is refused; empty when it is not
  };
  void words_click();
  void words_clear_click();
  void words_read(const WordsRead& read);
  void show_words(const std::string& file, std::size_t count);

  Annotator* annotator_;
  WordsChooser words_chooser = choose_words_with_dialog;
  ErrorReporter error_reporter = report_with_message_box;
  std::thread words_reader;
  std::size_t shown_count = 0;  // the words of the file in effect
};
