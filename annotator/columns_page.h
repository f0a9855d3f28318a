// The layout part of the Options page: a layout and its columns, chosen by
// name among the dictionary's fields, with presets and a live sample of the
// previewed file in exactly the bytes a run writes, and whether OK writes
// it instead of the mode.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "write/layout_writer.h"
#include "tag/mecab_model.h"

#include "annotator.h"
#include "background_job.h"
#include "guarded.h"

class ColumnsPage : public wxPanel {
 public:
  // Gives its layout to `annotator`, in effect once it is changed here or
  // `use_layout` is ticked.
  ColumnsPage(wxWindow* parent, Annotator* annotator);
  ~ColumnsPage() override;

  // The sample as the run writes it (byte-order mark and CR LF included),
  // for the file it was made from; empty until the first one is ready.
  const std::string& sample_bytes() const { return shown_sample; }
  // True while a sample is being made for the latest choice.
  bool sample_pending() const { return shown_generation != wanted_generation; }
  // The chosen layout.
  sorvika::Layout layout() const;

  // Makes the sample again (the previewed file may have changed).
  void refresh_sample();
  // Names, glosses and presets follow the dictionary in `dicdir` ("" for
  // the one found without a choice); the chosen columns it has stay.
  void set_dictionary(const std::string& dicdir);
  // The field names of the dictionary the columns follow (none when it
  // names none).
  const std::vector<std::string>& field_names() const { return fields_; }

  wxCheckBox* use_layout;  // OK writes this layout, not the mode
  wxRadioBox* layout_choice;
  wxChoice* presets;
  wxCheckListBox* columns;  // every name, the chosen ones first in order
  wxStaticText* away_note;  // chosen names the dictionary lacks, kept
  wxButton* up;
  wxButton* down;
  wxTextCtrl* column_list;  // the chosen names as sorvika-tag's --columns
  wxStaticText* sample_caption;
  wxTextCtrl* sample;

  // How the presets read, in the presets' order.
  struct Preset {
    std::string label;
    sorvika::LayoutKind kind;
    std::vector<std::string> names;
  };
  const std::vector<Preset>& preset_list() const { return presets_; }
  void apply_preset(std::size_t index);

 private:
  void chosen_changed();  // after any change of layout or columns
  // Lists the names and presets of the dictionary in `dicdir`.
  void use_fields(const std::string& dicdir);
  // Keeps the chosen layout and columns for the next start.
  void remember_columns() const;
  void show_names(const std::vector<std::string>& chosen);
  // Those of `names` the dictionary has, in their order.
  std::vector<std::string> available(const std::vector<std::string>& names) const;
  // The chosen names the dictionary lacks, and the note that says them.
  std::vector<std::string> away() const;
  void show_away();
  // The chosen names in the user's order, with those the dictionary in
  // use lacks: what is remembered, and what another dictionary shows.
  std::vector<std::string> wanted_;
  void move_selected(int step);
  void ticked(int row);
  std::vector<std::string> chosen_names() const;

  // The sample is made by a background job, one at a time: the choices
  // made meanwhile wait, the newest alone. The model it is made with is
  // kept for the next one while the dictionary and the own words stay.
  struct Request {
    std::string path;
    sorvika::OutputFormat format;
    std::string dicdir;  // the dictionary chosen, "" for the one found
    std::string words_file;  // own words, "" for none
    std::uint64_t generation = 0;
  };
  struct Sample {
    std::string bytes;
    std::string caption;
  };
  struct SampleModel;  // used by one job at a time
  static Sample make_sample(SampleModel& kept, Request request);
  // Starts the job for the waiting request, if there is one.
  void sample_next();
  void show_sample(std::uint64_t generation, const std::string& bytes,
                   const std::string& caption);
  // The page's handlers are guarded (see guarded.h): a failure is shown
  // as the sample's caption.
  const Tell to_caption = [this](const std::string& text) {
    sample_caption->SetLabelText(wxString::FromUTF8(text));
  };

  // The working page may go first when the window closes.
  wxWeakRef<Annotator> annotator_;
  std::string dicdir_;  // the dictionary the names are of, "" for the one found
  std::vector<std::string> fields_;  // the dictionary's names, or none
  std::vector<std::string> all_names_;  // every column name, as listed first
  std::vector<std::string> names_;      // the same in the list's order
  std::vector<Preset> presets_;

  std::optional<Request> waiting_;
  std::shared_ptr<SampleModel> sample_model_;
  std::uint64_t wanted_generation = 0;
  std::uint64_t shown_generation = 0;
  std::string shown_sample;
  // Last: it goes first, waiting for its work, which uses the model.
  BackgroundJob<Sample> sampler_;
};
