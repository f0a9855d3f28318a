// The Options page, beside the working page: every choice beyond the ten
// modes, so that the working page stays as plain as its four controls.
// The dictionary, own words, and a layout of columns (ColumnsPage) that OK
// writes instead of the mode. The dictionary, the words file and the
// columns come back at the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "annotator.h"
#include "background_job.h"
#include "dict/dictionary.h"
#include "file_chooser.h"

class ColumnsPage;

inline constexpr const char* kOurEngine = "Sorvika's engine (MeCab's results, faster)";
inline constexpr const char* kMecabEngine = "MeCab itself";

class OptionsPage : public wxPanel {
 public:
  OptionsPage(wxWindow* parent, Annotator* annotator);
  ~OptionsPage() override;

  // Replaces the dictionary folder dialog (for tests).
  void set_folder_chooser(FolderChooser chooser) { folder_chooser = std::move(chooser); }
  // Replaces the words file dialog (for tests).
  void set_words_chooser(WordsChooser chooser) { words_chooser = std::move(chooser); }
  // Replaces the message box that shows a refused words file (for tests).
  void set_error_reporter(ErrorReporter reporter) { error_reporter = std::move(reporter); }
  // True while a chosen words file is being read.
  bool reading_words() const { return words_reader.running(); }

  // The dictionaries in the chooser's order: the one found without a
  // choice first, those installed for MeCab, then the folders added.
  const std::vector<sorvika::FoundDictionary>& dictionaries() const {
    return dictionaries_;
  }

  // Called when the dictionary chosen has changed.
  std::function<void()> on_dictionary;

  // The dictionary: the chooser lists the dictionaries found, each by its
  // name and folder; "Add folder..." adds one. The note names the chosen
  // one's folder, or why one cannot be used.
  wxChoice* dictionary_choice;
  wxButton* dictionary_add;
  wxStaticText* dictionary_note;
  // How lines are analysed: Sorvika's own engine (the first choice) or
  // MeCab's; remembered, and in force for every run started after.
  wxChoice* engine_choice;
  // Own words: the button chooses a file, which is read and checked away
  // from the GUI thread; the label names it and its count, the note tells
  // of rows used in place of others or why the file was refused.
  wxButton* words_button;
  wxButton* words_clear;
  wxStaticText* words_label;
  wxStaticText* words_note;
  ColumnsPage* columns = nullptr;

 private:
  struct WordsRead {
    std::string file;
    std::size_t count = 0;
    std::string note;   // the first note on the rows, if any
    std::string error;  // why the file is refused; empty when it is not
    bool restored = false;  // remembered from an earlier start, not chosen now
  };
  // Lists the dictionaries found with the added folders.
  void list_dictionaries();
  // The folder a run is given for row `row`: "" for the first row when it
  // is the dictionary found without a choice.
  std::string dicdir_of(int row) const;
  void dictionary_chosen(int row);
  void engine_chosen(int row);
  // Makes row `row` the dictionary of runs, own words and the columns.
  void use_dictionary(int row, bool announce);
  void add_dictionary_click();
  void words_click();
  void read_words(const std::string& file, bool restored);
  void words_clear_click();
  void words_read(const WordsRead& read);
  void show_words(const std::string& file, std::size_t count);

  Annotator* annotator_;
  std::vector<sorvika::FoundDictionary> dictionaries_;
  bool first_is_found_ = false;  // the first row is the one found without a choice
  std::vector<std::filesystem::path> added_;  // folders added, as chosen
  int chosen_row_ = wxNOT_FOUND;
  FolderChooser folder_chooser = choose_folder_with_dialog;
  WordsChooser words_chooser = choose_words_with_dialog;
  ErrorReporter error_reporter = report_with_message_box;
  std::size_t shown_count = 0;  // the words of the file in effect
  // Last: it goes first, waiting for a file being read.
  BackgroundJob<WordsRead> words_reader;
};
