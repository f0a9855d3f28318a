// How a page asks, once per run, before anything is written, what the
// files that are not UTF-8 are to be read in: each is read once on the
// worker to tell what it looks to be in; on the GUI thread each that is
// not UTF-8 is shown with that encoding, which the user may change, and
// one whose encoding cannot be told waits for the user's choice. The
// program shows a dialog; tests supply the answer.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>

#include "read/text_decoding.h"
#include "run/tag_run.h"

// What each input looks to be in; nothing where no encoding can be told.
using FoundEncodings = std::vector<std::optional<sorvika::Encoding>>;

// The look, on the worker: each of the inputs of `tasks` read once to tell
// what it is in, in order. A Stop is heard between inputs, and only what
// was told by then comes back. `hold` is a test seam (WorkStep::look,
// block 0).
FoundEncodings look_at_encodings(const std::vector<sorvika::TagTask>& tasks,
                                 const sorvika::WorkHold& hold, std::stop_token stop);
// Whether the user is asked about any of `found`: some input is not UTF-8.
bool some_not_utf8(const FoundEncodings& found);

struct FileEncoding {
  std::string name;  // the file's name, as the list shows it
  // What the file looks to be in; nothing when that cannot be told.
  std::optional<sorvika::Encoding> encoding;
};

// What to read each file in, in the files' order; nothing to tag nothing.
using EncodingAnswer = std::optional<std::vector<sorvika::Encoding>>;
using EncodingAsker = std::function<EncodingAnswer(
    wxWindow* parent, const std::vector<FileEncoding>& files)>;

// The dialog's text above the files.
std::string encoding_question(const std::vector<FileEncoding>& files);

// A file's row: its name and a choice of the encodings it can be read in,
// set to the one it looks to be in, or to "Choose..." when none is told.
class EncodingDialog : public wxDialog {
 public:
  EncodingDialog(wxWindow* parent, const std::vector<FileEncoding>& files);

  // The encodings chosen, or nothing while a file has none.
  EncodingAnswer chosen() const;

  std::vector<wxChoice*> choices;  // one per file
  wxButton* ok;

 private:
  void update_ok();
  std::vector<std::vector<sorvika::Encoding>> offered_;  // per file, per entry
};

// Shows the dialog modally.
EncodingAnswer ask_with_dialog(wxWindow* parent,
                               const std::vector<FileEncoding>& files);

// What to read each of `names` (files of `dir`) in, `found` being what the
// look at them told: UTF-8 as found, and for the others the user's answer.
// An answer holds while the program runs, for every page, as long as the
// file's size and modification time stay as they were: only files not
// answered so are asked about. Nothing when the user cancels. Called on
// the GUI thread only.
EncodingAnswer encodings_to_read(const EncodingAsker& asker, wxWindow* parent,
                                 const std::string& dir, const std::vector<std::string>& names,
                                 const FoundEncodings& found);

// Forgets the answers for `paths`: files chosen again are asked about
// again, so that a wrong answer can be mended.
void forget_encodings(const std::vector<std::string>& paths);
