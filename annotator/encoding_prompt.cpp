/*
 * Settles which encoding each input is read in, asking only about those that are not UTF-8 and
 * have no answer that still holds. look_at_encodings() gathers what the files look to be in, and
 * encodings_to_read() matches that by index to the names, fills in kept answers and passes the
 * rest to the asker. ask_with_dialog() is the asker that shows EncodingDialog. The kept answers
 * live in one map without a lock, so the functions that use it must stay on one thread.
 */
#include "encoding_prompt.h"
#include "fs/paths.h"

#include <map>

#include <filesystem>

#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace {

// A file not in UTF-8 is most often in one of the first two; the one it
// looks to be in is offered first. One whose encoding cannot be told may
// be UTF-8 with a stray bad byte: read so, the run says where it is.
std::vector<sorvika::Encoding> offered_for(std::optional<sorvika::Encoding> look) {
  // A look of euc_jp gives euc_jp, cp932; no look gives cp932, euc_jp, utf8. The search keeps the
  // encoding put first from being listed twice.
  std::vector<sorvika::Encoding> offered;
  if (look) offered.push_back(*look);
  for (const auto e : {sorvika::Encoding::cp932, sorvika::Encoding::euc_jp}) {
    if (std::find(offered.begin(), offered.end(), e) == offered.end()) {
      offered.push_back(e);
    }
  }
  if (!look) offered.push_back(sorvika::Encoding::utf8);
  return offered;
}

constexpr const char* kChoose = "Choose...";

}  // namespace

std::string encoding_question(const std::vector<FileEncoding>& files) {
  const std::size_t n = files.size();
  const auto untold = static_cast<std::size_t>(std::count_if(
      files.begin(), files.end(), [](const auto& f) { return !f.encoding; }));
  std::string text = n == 1 ? "This file is not UTF-8."
                            : std::to_string(n) + " files are not UTF-8.";
  if (untold == 0) {
    text += n == 1 ? " It looks like the encoding shown."
                   : " They look like the encodings shown.";
  } else if (untold == n) {
    text += n == 1 ? " Its encoding cannot be told: choose the one it is in."
                   : " Their encodings cannot be told: choose the ones they are in.";
  } else {
    // Reached only with two or more files, some told and some not, so the plural is right. With 3
    // files and 1 untold it reads "The encoding of 1 of them cannot be told: choose it."
    text += " The encoding of " + std::to_string(untold) + " of them cannot be " +
            "told: choose " + (untold == 1 ? "it." : "them.");
  }
  text += n == 1 ? "\n\nTag it as shown, or cancel and tag nothing?"
                 : "\n\nTag them as shown, or cancel and tag nothing?";
  return text;
}

EncodingDialog::EncodingDialog(wxWindow* parent,
                               const std::vector<FileEncoding>& files)
    : wxDialog(parent, wxID_ANY, "Sorvika", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* rows = new wxScrolledWindow(this, wxID_ANY);
  auto* grid = new wxFlexGridSizer(2, wxSize(20, 4));
  for (const auto& file : files) {
    grid->Add(new wxStaticText(rows, wxID_ANY, wxString::FromUTF8(file.name)), 0,
              wxALIGN_CENTER_VERTICAL);
    // offered_ and choices grow together, one entry per file; chosen() relies on equal indices.
    offered_.push_back(offered_for(file.encoding));
    auto* choice = new wxChoice(rows, wxID_ANY);
    // This extra entry stands before the encodings and shifts them by one, which chosen() undoes.
    if (!file.encoding) choice->Append(kChoose);
    for (const auto e : offered_.back()) {
      choice->Append(wxString::FromUTF8(std::string(sorvika::encoding_name(e))));
    }
    choice->SetSelection(0);
    choice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { update_ok(); });
    choices.push_back(choice);
    grid->Add(choice, 0);
  }
  rows->SetSizer(grid);
  rows->SetScrollRate(0, 10);
  // Ten rows at most before it scrolls.
  const int shown = static_cast<int>(std::min<std::size_t>(files.size(), 10));
  const wxSize one = grid->CalcMin();
  // The average height of a row: 25 files in a grid 600 high give 24 each, so the area asks for 24
  // * 10 + 4 = 244. No files would mean a division by zero.
  const int row_height =
      files.empty() ? 0 : one.y / static_cast<int>(files.size());
  rows->SetMinSize(wxSize(one.x + 30, row_height * shown + 4));

  auto* buttons = new wxStdDialogButtonSizer();
  ok = new wxButton(this, wxID_OK, "Tag as shown");
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(this, wxID_ANY,
                               wxString::FromUTF8(encoding_question(files))),
              0, wxALL, 10);
  column->Add(rows, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
  column->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(column);
  ok->SetDefault();
  // Return takes the answer as shown, also from a file's list, where GTK
  // would open the list instead.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if ((event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) &&
        event.GetModifiers() == wxMOD_NONE && ok->IsEnabled()) {
      EndModal(wxID_OK);
      return;
    }
    event.Skip();
  });
  update_ok();
}

EncodingAnswer EncodingDialog::chosen() const {
  std::vector<sorvika::Encoding> result;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    int at = choices[i]->GetSelection();
    // An untold file's list starts with "Choose...", which is no encoding.
    if (choices[i]->GetCount() > offered_[i].size()) --at;
    if (at < 0) return std::nullopt;
    result.push_back(offered_[i][static_cast<std::size_t>(at)]);
  }
  return result;
}

// Uses the same test as the answer itself, so the button is enabled just when chosen() has
// something to return.
void EncodingDialog::update_ok() { ok->Enable(chosen().has_value()); }

EncodingAnswer ask_with_dialog(wxWindow* parent,
                               const std::vector<FileEncoding>& files) {
  EncodingDialog dialog(parent, files);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.chosen();
}

namespace {

// What a file was like when the user answered, and the answer. now() fills only the size and time;
// the encoding is set by the caller.
struct Answered {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time;
  sorvika::Encoding encoding = sorvika::Encoding::utf8;
};

// The answers of this run of the program, by file.
std::map<std::filesystem::path, Answered>& answers() {
  static std::map<std::filesystem::path, Answered> kept;
  return kept;
}

// A file that cannot be examined gives nothing instead of throwing, so no kept answer is used for
// it and none is stored.
std::optional<Answered> now(const std::filesystem::path& file) {
  std::error_code size_error, time_error;
  Answered seen;
  seen.size = std::filesystem::file_size(file, size_error);
  seen.time = std::filesystem::last_write_time(file, time_error);
  if (size_error || time_error) return std::nullopt;
  return seen;
}

}  // namespace

FoundEncodings look_at_encodings(const std::vector<sorvika::TagTask>& tasks,
                                 const sorvika::WorkHold& hold, std::stop_token stop) {
  FoundEncodings found;
  for (const auto& task : tasks) {
    if (stop.stop_requested()) break;
    // found.size() is the index of the input about to be read, as each earlier one added exactly
    // one entry.
    if (hold) hold(sorvika::WorkStep::look, found.size(), 0, stop);
    found.push_back(sorvika::named_encoding(task.input, stop));
  }
  return found;
}

bool some_not_utf8(const FoundEncodings& found) {
  // An empty optional is unequal to utf8, so a file whose encoding cannot be told counts too.
  return std::any_of(found.begin(), found.end(),
                     [](const auto& e) { return e != sorvika::Encoding::utf8; });
}

EncodingAnswer encodings_to_read(const EncodingAsker& asker, wxWindow* parent,
                                 const std::string& dir, const std::vector<std::string>& names,
                                 const FoundEncodings& found) {
  // Starting from UTF-8 means that only the other files need an entry set below.
  std::vector<sorvika::Encoding> encodings(names.size(), sorvika::Encoding::utf8);
  std::vector<FileEncoding> asked;
  // The place in `names` of each file asked about. If files 1 and 3 are asked about, this is {1,
  // 3} and the second answer goes to encodings[3].
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < found.size() && i < names.size(); ++i) {
    if (found[i] == sorvika::Encoding::utf8) continue;
    const std::filesystem::path file = sorvika::path_from_utf8(sorvika::join_native(dir, names[i]));
    const auto kept = answers().find(file);
    const auto seen = now(file);
    // The path alone is not enough: a file rewritten since the answer may be in another encoding,
    // so size and time must both match.
    if (kept != answers().end() && seen && seen->size == kept->second.size &&
        seen->time == kept->second.time) {
      encodings[i] = kept->second.encoding;
      continue;
    }
    asked.push_back({names[i], found[i]});
    at.push_back(i);
  }
  if (asked.empty()) return encodings;
  const EncodingAnswer answer = asker(parent, asked);
  // An answer of the wrong length cannot be matched to the files and is treated as a cancel;
  // nothing is kept from it.
  if (!answer || answer->size() != at.size()) return std::nullopt;
  for (std::size_t k = 0; k < at.size(); ++k) {
    encodings[at[k]] = (*answer)[k];
    const std::filesystem::path file =
        sorvika::path_from_utf8(sorvika::join_native(dir, names[at[k]]));
    // If the file cannot be examined now, the answer still serves this run but is not kept, so the
    // next run asks again.
    if (auto seen = now(file)) {
      seen->encoding = (*answer)[k];
      answers()[file] = *seen;
    }
  }
  return encodings;
}

void forget_encodings(const std::vector<std::string>& paths) {
  // Paths are compared as written, so they must be spelled as join_native() builds them in
  // encodings_to_read(). One without an answer is passed over.
  for (const std::string& p : paths) answers().erase(sorvika::path_from_utf8(p));
}
