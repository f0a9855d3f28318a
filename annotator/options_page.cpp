/*
 * Builds the page where the dictionary, the analysis engine, the own words and the columns are
 * chosen, and keeps those of the first three between starts. Choosing or adding a dictionary
 * passes through dictionary_chosen, which turns refused ones away, to use_dictionary, which tells
 * the annotator and the columns. A words file is read by words_reader and comes back through
 * words_read, whether it succeeded or failed. The constructor restores earlier choices by the same
 * routes, but marks them as not newly made. Rows of the choice control index dictionaries_, so the
 * two must be refilled together.
 */
#include "options_page.h"

#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "columns_page.h"
#include "dict/own_words.h"
#include "errors.h"
#include "fs/paths.h"
#include "guarded.h"
#include "remembered.h"
#include "tag/dictionary_check.h"
#include "tag/engine_choice.h"

namespace {

constexpr const char* kNoWords =
    "None: every word is tagged as the dictionary has it.";

// The added folders are kept one a line: no folder name holds a line break
// that anyone would choose.
std::vector<std::filesystem::path> split_folders(const std::string& kept) {
  // Empty lines are skipped: "a", an empty line and "b" give two folders, and an empty string
  // gives none.
  std::vector<std::filesystem::path> folders;
  for (std::size_t at = 0; at < kept.size();) {
    const std::size_t end = std::min(kept.find('\n', at), kept.size());
    if (end > at) folders.push_back(sorvika::path_from_utf8(kept.substr(at, end - at)));
    at = end + 1;
  }
  return folders;
}

// The reverse of split_folders: line breaks go between the folders only, so no folders give an
// empty string.
std::string joined_folders(const std::vector<std::filesystem::path>& folders) {
  std::string kept;
  for (const auto& f : folders) {
    if (!kept.empty()) kept += '\n';
    kept += sorvika::path_to_utf8(f);
  }
  return kept;
}

// One folder reached by two names (a link) is one dictionary.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  const bool same = std::filesystem::equivalent(sorvika::os_path(a), sorvika::os_path(b), ec);
  // When the system cannot compare the two, for instance because a folder is gone, the paths as
  // written decide.
  return ec ? a == b : same;
}

}  // namespace

OptionsPage::OptionsPage(wxWindow* parent, Annotator* annotator)
    : wxPanel(parent), annotator_(annotator) {
  auto* dictionary_box = new wxStaticBoxSizer(wxVERTICAL, this, "Dictionary");
  wxWindow* dbox = dictionary_box->GetStaticBox();
  dictionary_choice = new wxChoice(dbox, wxID_ANY);
  dictionary_choice->SetToolTip(
      "The MeCab dictionary runs tag with: its words, their fields and the "
      "columns those give");
  dictionary_add = new wxButton(dbox, wxID_ANY, "Add folder...");
  dictionary_add->SetToolTip("A dictionary of your own: the folder that holds its "
                             "sys.dic and dicrc (a UniDic edition unpacked, for example), "
                             "or its sources, which are compiled once");
  dictionary_note = new wxStaticText(dbox, wxID_ANY, "");
  auto* dictionary_row = new wxBoxSizer(wxHORIZONTAL);
  dictionary_row->Add(dictionary_choice, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  dictionary_row->Add(dictionary_add, 0, wxALL, 5);
  dictionary_box->Add(dictionary_row, 0, wxEXPAND);
  dictionary_box->Add(dictionary_note, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  engine_choice = new wxChoice(dbox, wxID_ANY);
  engine_choice->Append(kOurEngine);
  engine_choice->Append(kMecabEngine);
  engine_choice->SetToolTip(
      "Both give the same words and fields. MeCab's own analysis is there to compare "
      "with, and is used anyway for a dictionary Sorvika's engine cannot take exactly");
  // The choice of an earlier start holds for every run from the first.
  const bool mecab = remembered(kEngineKey) == "mecab";
  // Only the exact word "mecab" selects MeCab; nothing remembered, or anything else, means
  // Sorvika's own engine. The row numbers follow the two Append calls above, and engine_chosen
  // relies on the same order.
  sorvika::set_engine_choice(mecab ? sorvika::EngineChoice::mecab : sorvika::EngineChoice::ours);
  engine_choice->SetSelection(mecab ? 1 : 0);
  auto* engine_row = new wxBoxSizer(wxHORIZONTAL);
  engine_row->Add(new wxStaticText(dbox, wxID_ANY, "Analysis:"), 0,
                  wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
  engine_row->Add(engine_choice, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  dictionary_box->Add(engine_row, 0, wxEXPAND);

  // The choices of an earlier start, before the columns are made for the
  // dictionary; a folder that no longer holds a dictionary is forgotten.
  added_ = split_folders(remembered(kAddedDictionariesKey));
  // Needs added_ filled first, since the search takes those folders in. Its result then shows
  // which of them still hold a dictionary.
  list_dictionaries();
  std::vector<std::filesystem::path> still_there;
  for (const auto& folder : added_) {
    for (const auto& found : dictionaries_) {
      if (found.description.folder == folder) {
        still_there.push_back(folder);
        // One match is enough; going on could keep the folder twice.
        break;
      }
    }
  }
  // Writes only when something was dropped. The list need not be made again, because a dropped
  // folder had no row in it.
  if (still_there != added_) {
    added_ = std::move(still_there);
    remember(kAddedDictionariesKey, joined_folders(added_));
  }
  int start_row = dictionaries_.empty() ? wxNOT_FOUND : 0;
  // An empty value stands for the dictionary found by default, which row 0 already covers. If a
  // remembered folder has since become that default, dicdir_of gives "" for it and nothing
  // matches; the value is then cleared and row 0 serves, which is the same dictionary.
  if (const std::string kept = remembered(kDictionaryKey); !kept.empty()) {
    int kept_row = wxNOT_FOUND;
    for (int row = 0; row < static_cast<int>(dictionaries_.size()); ++row) {
      if (dicdir_of(row) == kept && dictionaries_[static_cast<std::size_t>(row)].refused.empty()) {
        kept_row = row;
      }
    }
    if (kept_row == wxNOT_FOUND) {
      remember(kDictionaryKey, "");  // gone or refused now: the one found serves
    } else {
      start_row = kept_row;
    }
  }
  if (start_row != wxNOT_FOUND && !dictionaries_[static_cast<std::size_t>(start_row)].refused.empty()) {
    start_row = wxNOT_FOUND;  // only refused ones are there: runs say why
  }
  // Not announced, so nothing is written back to the remembered choice. The columns page is made
  // further down, which is why use_dictionary has to test columns for null.
  use_dictionary(start_row, false);
  auto* words_box = new wxStaticBoxSizer(wxVERTICAL, this, "Own words");
  wxWindow* box = words_box->GetStaticBox();
  words_button = new wxButton(box, wxID_ANY, "Own words...");
  words_button->SetToolTip("Names and terms to tag as one word each: a CSV file "
                           "of surface,like,reading,lemma");
  words_clear = new wxButton(box, wxID_ANY, "Tag without own words");
  words_label = new wxStaticText(box, wxID_ANY, kNoWords);
  words_note = new wxStaticText(box, wxID_ANY, "");
  auto* words_row = new wxBoxSizer(wxHORIZONTAL);
  words_row->Add(words_button, 0, wxALL, 5);
  words_row->Add(words_clear, 0, wxALL, 5);
  words_row->Add(words_label, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  words_box->Add(words_row, 0, wxEXPAND);
  words_box->Add(words_note, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  // Stays off until show_words is given a file.
  words_clear->Disable();

  auto* layout_box =
      new wxStaticBoxSizer(wxVERTICAL, this, "Layout and columns");
  columns = new ColumnsPage(layout_box->GetStaticBox(), annotator);
  layout_box->Add(columns, 1, wxEXPAND);

  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(dictionary_box, 0, wxEXPAND | wxALL, 5);
  page->Add(words_box, 0, wxEXPAND | wxALL, 5);
  page->Add(layout_box, 1, wxEXPAND | wxALL, 5);
  SetSizer(page);

  // A failure is shown in the note of the part whose control it came from.
  const Tell to_words_note = [this](const std::string& text) {
    words_note->SetLabelText(wxString::FromUTF8(text));
  };
  const Tell to_dictionary_note = [this](const std::string& text) {
    dictionary_note->SetLabelText(wxString::FromUTF8(text));
  };
  // The handlers outlive this constructor, so each keeps its own copy of the Tell. The inner
  // lambda may capture by reference because guarded runs it at once.
  words_button->Bind(wxEVT_BUTTON, [this, to_words_note](wxCommandEvent&) {
    guarded(to_words_note, [&] { words_click(); });
  });
  words_clear->Bind(wxEVT_BUTTON, [this, to_words_note](wxCommandEvent&) {
    guarded(to_words_note, [&] { words_clear_click(); });
  });
  dictionary_choice->Bind(wxEVT_CHOICE, [this, to_dictionary_note](wxCommandEvent& event) {
    guarded(to_dictionary_note, [&] { dictionary_chosen(event.GetSelection()); });
  });
  dictionary_add->Bind(wxEVT_BUTTON, [this, to_dictionary_note](wxCommandEvent&) {
    guarded(to_dictionary_note, [&] { add_dictionary_click(); });
  });
  engine_choice->Bind(wxEVT_CHOICE, [this, to_dictionary_note](wxCommandEvent& event) {
    guarded(to_dictionary_note, [&] { engine_chosen(event.GetSelection()); });
  });

  // A words file chosen at an earlier start is read again; one that is gone
  // or refused now is forgotten without a word.
  if (const std::string words = remembered(kWordsFileKey); !words.empty()) {
    // Comes last because reading changes the words controls and reports through them. The true
    // marks the file as restored, which makes words_read quiet about a failure.
    read_words(words, true);
  }
}

void OptionsPage::list_dictionaries() {
  dictionaries_ = sorvika::found_dictionaries(added_);
  const std::filesystem::path found = sorvika::dictionary_in_use();
  // True only when the first row is the very dictionary in use by default; dicdir_of then gives ""
  // for that row instead of a path.
  first_is_found_ = !dictionaries_.empty() && !found.empty() &&
                    dictionaries_.front().description.folder == found;
  wxArrayString items;
  for (std::size_t i = 0; i < dictionaries_.size(); ++i) {
    const sorvika::FoundDictionary& d = dictionaries_[i];
    std::string label = d.description.title();
    if (i == 0 && first_is_found_) label += " (used unless another is chosen)";
    if (d.description.renumbered_copy) label += " (renumbered copy)";
    // The charset is named only when it is known and is not UTF-8: a refused EUC-JP dictionary
    // gets " (EUC-JP: cannot be used)", a refused UTF-8 one just " (cannot be used)".
    if (!d.refused.empty()) {
      label += d.description.charset.empty() || sorvika::is_utf8_charset(d.description.charset)
                   ? " (cannot be used)"
                   : " (" + d.description.charset + ": cannot be used)";
    }
    label += "  —  " + sorvika::path_to_utf8(d.description.folder);
    items.Add(wxString::FromUTF8(label));
  }
  // Replacing the items loses the control's selection, so whoever calls this has to set it again
  // afterwards.
  dictionary_choice->Set(items);
}

// The folder to hand on for a row, in UTF-8. An empty string has two meanings, the default
// dictionary and a row outside the list, so a caller that must tell them apart has to look at the
// row itself.
std::string OptionsPage::dicdir_of(int row) const {
  if (row < 0 || row >= static_cast<int>(dictionaries_.size())) return "";
  if (row == 0 && first_is_found_) return "";
  return sorvika::path_to_utf8(dictionaries_[static_cast<std::size_t>(row)].description.folder);
}

// Makes a row the current choice; it must be wxNOT_FOUND or a valid row that is not refused, as
// nothing is checked here. With announce false the choice is applied but not remembered.
void OptionsPage::use_dictionary(int row, bool announce) {
  chosen_row_ = row;
  dictionary_choice->SetSelection(row);
  if (row == wxNOT_FOUND) {
    dictionary_note->SetLabelText("No dictionary is installed: install UniDic, or add "
                                  "the folder of one.");
    annotator_->set_dictionary("", "", announce);
    // Without a dictionary the columns page, the remembered choice and on_dictionary are all left
    // alone.
    return;
  }
  const sorvika::DictionaryDescription& d =
      dictionaries_[static_cast<std::size_t>(row)].description;
  dictionary_note->SetLabelText(wxString::FromUTF8(
      d.title() + " in " + sorvika::path_to_utf8(d.folder) +
      (d.engine_refusal.empty() ? std::string()
                                : "; MeCab analyses with it, as " + d.engine_refusal)));
  annotator_->set_dictionary(dicdir_of(row), d.title(), announce);
  if (columns != nullptr) columns->set_dictionary(dicdir_of(row));
  if (announce) remember(kDictionaryKey, dicdir_of(row));
  // Called after the annotator and the columns have the new dictionary, so that a listener asking
  // them sees the new state.
  if (on_dictionary) on_dictionary();
  Layout();
}

void OptionsPage::engine_chosen(int row) {
  const bool mecab = row == 1;
  sorvika::set_engine_choice(mecab ? sorvika::EngineChoice::mecab : sorvika::EngineChoice::ours);
  // Sorvika's engine is stored as an empty string, which the constructor reads as the default.
  remember(kEngineKey, mecab ? "mecab" : "");
}

void OptionsPage::dictionary_chosen(int row) {
  // Choosing the current row again does nothing. wxNOT_FOUND is negative and stops here as well.
  if (row < 0 || row >= static_cast<int>(dictionaries_.size()) || row == chosen_row_) return;
  const std::string& refused = dictionaries_[static_cast<std::size_t>(row)].refused;
  if (!refused.empty()) {
    // The earlier choice stays.
    dictionary_choice->SetSelection(chosen_row_);
    dictionary_note->SetLabelText(wxString::FromUTF8(refused));
    error_reporter(this, refused);
    return;
  }
  use_dictionary(row, true);
}

void OptionsPage::add_dictionary_click() {
  const std::optional<std::string> chosen = folder_chooser(this);
  if (!chosen) return;
  const std::filesystem::path folder = sorvika::path_from_utf8(*chosen);
  try {
    // Loaded once, as a run would: a folder without a dictionary, one for
    // another charset and a damaged one are refused here, with why.
    // A folder of sources is compiled first, once, which takes seconds:
    // how far it is shows meanwhile.
    wxBusyCursor busy;
    std::unique_ptr<wxProgressDialog> compiling;
    // Only the success of the load matters here; its result is dropped. The progress window is
    // made at the first report, so a load that reports nothing shows none. A done of 0.5 becomes
    // 50 of 100.
    sorvika::load_dictionary(folder, [&](std::string_view what, double done) {
      if (!compiling) {
        compiling = std::make_unique<wxProgressDialog>(
            "Sorvika", wxString::FromUTF8(std::string(what)), 100, this,
            wxPD_APP_MODAL | wxPD_AUTO_HIDE);
      }
      compiling->Update(static_cast<int>(done * 100));
    });
  } catch (const std::exception& e) {
    // By now the busy cursor and the progress window are gone, since leaving the try block
    // destroyed them, and the message does not compete with a modal window.
    dictionary_note->SetLabelText(wxString::FromUTF8(e.what()));
    error_reporter(this, e.what());
    return;
  }
  // Captures by reference, so the second call below searches the list as made anew. Folders are
  // compared with same_folder, so a linked name finds the row already there.
  const auto listed_at = [&]() -> int {
    for (int row = 0; row < static_cast<int>(dictionaries_.size()); ++row) {
      if (same_folder(dictionaries_[static_cast<std::size_t>(row)].description.folder, folder)) {
        return row;
      }
    }
    return wxNOT_FOUND;
  };
  if (listed_at() == wxNOT_FOUND) {
    added_.push_back(folder);
    remember(kAddedDictionariesKey, joined_folders(added_));
    // Taken before the list is made again, because rows can shift while the folder stays the same.
    // The flag beside it is needed since "" may mean the default dictionary or no choice at all.
    const std::string was = chosen_row_ == wxNOT_FOUND ? std::string() : dicdir_of(chosen_row_);
    const bool had_choice = chosen_row_ != wxNOT_FOUND;
    list_dictionaries();
    // The list is new: the earlier choice keeps its row until the added one is chosen.
    chosen_row_ = wxNOT_FOUND;
    for (int row = 0; had_choice && row < static_cast<int>(dictionaries_.size()); ++row) {
      if (dicdir_of(row) == was) chosen_row_ = row;
    }
    // chosen_row_ must be right before dictionary_chosen runs: that skips a row equal to it, and
    // falls back to it when the added dictionary is refused.
    dictionary_choice->SetSelection(chosen_row_);
  }
  // Adding a folder is choosing it.
  dictionary_chosen(listed_at());
}

// The reader's callbacks use this page, so the reading has to end before any member is destroyed.
OptionsPage::~OptionsPage() { words_reader.stop_and_wait(); }

void OptionsPage::words_click() {
  // One reading at a time: a click during a reading opens no dialog.
  if (reading_words()) return;
  const std::optional<std::string> chosen = words_chooser(this);
  if (!chosen) return;
  read_words(*chosen, false);
}

void OptionsPage::read_words(const std::string& file, bool restored) {
  // Both buttons stay off until words_read, so the choice can be neither changed nor cleared while
  // a file is being read.
  words_button->Disable();
  words_clear->Disable();
  words_label->SetLabelText(
      wxString::FromUTF8("Reading " + sorvika::base_name(file) + "..."));
  words_note->SetLabelText("");
  // Turns a failure into a WordsRead with an error, so that every outcome ends in words_read and
  // the buttons come back. It copies file and restored because it can run after this call has
  // returned.
  const auto refused = [this, file, restored](const std::string& error) {
    WordsRead read;
    read.file = file;
    read.restored = restored;
    read.error = error;
    words_read(read);
  };
  // A words file is read whole and checked row by row; a big or slow one
  // must not stop the window.
  try {
    words_reader.start(
        [file, restored](std::stop_token, sorvika::RunProgress&) {
          // Works only on its copies and touches no control; what the page needs goes back in the
          // returned value.
          WordsRead read;
          read.file = file;
          read.restored = restored;
          // The rows are checked here; the like words are checked against
          // the dictionary when a run loads it.
          const sorvika::WordsFile words =
              sorvika::read_words_file(sorvika::path_from_utf8(file));
          // Bad rows become an exception here, before a count is taken, so a file is accepted
          // whole or not at all.
          sorvika::throw_if_bad(words);
          read.count = words.words.size();
          // Just the first note is kept, as the page has one line for it.
          if (!words.notes.empty()) read.note = words.notes.front();
          return read;
        },
        [this](WordsRead read, bool) { words_read(read); }, refused);
  } catch (...) {
    refused(failure_message(std::current_exception()));  // no thread to read it on
  }
}

// Sorts three outcomes: a restored file that failed is forgotten silently, a newly chosen one that
// failed is reported and changes nothing, and a good one is taken over. Each path calls
// show_words, which also sets the clear button that read_words switched off.
void OptionsPage::words_read(const WordsRead& read) {
  words_button->Enable();
  if (!read.error.empty() && read.restored) {
    remember(kWordsFileKey, "");
    show_words("", 0);
    return;
  }
  if (!read.error.empty()) {
    // The annotator still holds the earlier file and shown_count its number of words, so the label
    // returns to what it said before the reading.
    show_words(annotator_->own_words(), shown_count);  // the earlier choice stays
    words_note->SetLabelText(wxString::FromUTF8(read.error));
    error_reporter(this, read.error);
    return;
  }
  // The last argument is true only for a file chosen just now, not for one restored at the start.
  annotator_->set_own_words(read.file, read.count, !read.restored);
  remember(kWordsFileKey, read.file);
  show_words(read.file, read.count);
  words_note->SetLabelText(wxString::FromUTF8(read.note));
}

void OptionsPage::show_words(const std::string& file, std::size_t count) {
  // Kept so that a later refused file can put this label back without reading the earlier file
  // again.
  shown_count = count;
  words_clear->Enable(!file.empty());
  words_label->SetLabelText(
      file.empty() ? wxString(kNoWords)
                   : wxString::FromUTF8(sorvika::base_name(file) + ": " +
                                        std::to_string(count) +
                                        (count == 1 ? " word" : " words")));
  Layout();
}

void OptionsPage::words_clear_click() {
  // The annotator, the remembered path and the label are cleared together; leaving the path would
  // bring the words back at the next start.
  annotator_->set_own_words("", 0);
  remember(kWordsFileKey, "");
  words_note->SetLabelText("");
  show_words("", 0);
}
