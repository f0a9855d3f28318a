#include "options_page.h"

#include <wx/sizer.h>
#include <wx/statbox.h>

#include "columns_page.h"
#include "dict/own_words.h"
#include "errors.h"
#include "fs/paths.h"

namespace {

constexpr const char* kNoWords =
    "None: every word is tagged as the dictionary has it.";

}  // namespace

OptionsPage::OptionsPage(wxWindow* parent, Annotator* annotator)
    : wxPanel(parent), annotator_(annotator) {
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
  words_clear->Disable();

  auto* layout_box =
      new wxStaticBoxSizer(wxVERTICAL, this, "Layout and columns");
  columns = new ColumnsPage(layout_box->GetStaticBox(), annotator);
  layout_box->Add(columns, 1, wxEXPAND);

  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(words_box, 0, wxEXPAND | wxALL, 5);
  page->Add(layout_box, 1, wxEXPAND | wxALL, 5);
  SetSizer(page);

  words_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { words_click(); });
  words_clear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { words_clear_click(); });
}

OptionsPage::~OptionsPage() {
  if (words_reader.joinable()) words_reader.join();
}

void OptionsPage::words_click() {
  if (reading_words()) return;
  const std::optional<std::string> chosen = words_chooser(this);
  if (!chosen) return;
  words_button->Disable();
  words_clear->Disable();
  words_label->SetLabelText(
      wxString::FromUTF8("Reading " + sorvika::base_name(*chosen) + "..."));
  words_note->SetLabelText("");
  // A words file is read whole and checked row by row; a big or slow one
  // must not stop the window.
  words_reader = std::thread([this, file = *chosen] {
    WordsRead read;
    read.file = file;
    try {
      // The rows are checked here; the like words are checked against the
      // dictionary when a run loads it.
      const sorvika::WordsFile words =
          sorvika::read_words_file(sorvika::path_from_utf8(file));
      sorvika::throw_if_bad(words);
      read.count = words.words.size();
      if (!words.notes.empty()) read.note = words.notes.front();
    } catch (const std::exception& e) {
      read.error = e.what();
    } catch (...) {
      read.error = "The words file cannot be read.";
    }
    // The only call into wx from this thread: it queues an event.
    CallAfter([this, read = std::move(read)] { words_read(read); });
  });
}

void OptionsPage::words_read(const WordsRead& read) {
  if (words_reader.joinable()) words_reader.join();
  words_button->Enable();
  if (!read.error.empty()) {
    show_words(annotator_->own_words(), shown_count);  // the earlier choice stays
    words_note->SetLabelText(wxString::FromUTF8(read.error));
    error_reporter(this, read.error);
    return;
  }
  annotator_->set_own_words(read.file, read.count);
  show_words(read.file, read.count);
  words_note->SetLabelText(wxString::FromUTF8(read.note));
}

void OptionsPage::show_words(const std::string& file, std::size_t count) {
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
  annotator_->set_own_words("", 0);
  words_note->SetLabelText("");
  show_words("", 0);
}
