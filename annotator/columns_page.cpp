#include "columns_page.h"

#include <wx/sizer.h>

#include <algorithm>

#include "annotator.h"
#include "tag/columns.h"
#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "errors.h"
#include "tag/modes.h"
#include "write/output_name.h"
#include "fs/paths.h"
#include "screen.h"
#include "read/text_reader.h"
#include "read/text_source.h"
#include "remembered.h"
#include "run/run_model.h"

namespace {

constexpr std::size_t kSampleLines = 12;
// A sample reads no more of a file than this, however long its lines.
constexpr std::size_t kSampleBytes = 16 * 1024;

const char* const kExample = "吾輩は猫である。名前はまだ無い。\n\n"
                             "どこで生れたかとんと見当がつかぬ。";

// "lemma  語彙素": a name with its gloss in the sense of the dictionary's
// layout (`fields`), as the list shows it.
wxString shown_name(const std::string& name, const std::vector<std::string>& fields) {
  const std::string_view gloss = sorvika::field_gloss(name, fields);
  return wxString::FromUTF8(gloss.empty() ? name
                                          : name + "  " + std::string(gloss));
}

// The first lines of a file's head (see read_text_head), decoded as the
// run decodes the file.
std::string first_lines(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kSampleBytes));
  std::size_t end = 0;
  std::size_t lines = 0;
  sorvika::for_each_raw_line(text, [&](std::string_view line) {
    if (lines++ < kSampleLines) {
      end = static_cast<std::size_t>(line.data() - text.data()) + line.size();
    }
  });
  return sorvika::replace_invalid_utf8(text.substr(0, end));
}


// The folder whose field names a choice of `dicdir` ("" for the one
// found) gives the columns.
std::filesystem::path fields_folder(const std::string& dicdir) {
  return dicdir.empty() ? sorvika::dictionary_in_use() : sorvika::path_from_utf8(dicdir);
}

// The kept column list, "table:line,surface,lemma", read back; nothing
// when it is not one.
std::optional<std::pair<sorvika::LayoutKind, std::vector<std::string>>> remembered_columns() {
  const std::string kept = remembered(kColumnsKey);
  const std::size_t colon = kept.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto kind = sorvika::parse_layout_kind(std::string_view(kept).substr(0, colon));
  if (!kind) return std::nullopt;
  return std::pair{*kind, sorvika::split_column_list(std::string_view(kept).substr(colon + 1))};
}

}  // namespace

ColumnsPage::ColumnsPage(wxWindow* parent, Annotator* annotator)
    : wxPanel(parent), annotator_(annotator) {
  use_layout = new wxCheckBox(
      this, wxID_ANY,
      wxString::FromUTF8("OK writes this layout instead of the mode (分词, 标注1 … 标注9)"));
  wxString kinds[] = {"Lines: one output line per input line (_TAG.txt)",
                      "Table: one row per word, for Excel (_TAG.csv)",
                      "Workbook: the table's rows, every cell as written (_TAG.xlsx)"};
  layout_choice = new wxRadioBox(this, wxID_ANY, "Layout", wxDefaultPosition,
                                 wxDefaultSize, 3, kinds, 1, wxRA_SPECIFY_COLS);
  presets = new wxChoice(this, wxID_ANY);
  columns = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition,
                               wxSize(truncated(w, 0.18), truncated(h, 0.5)));
  columns->SetFont(smallfont);
  away_note = new wxStaticText(this, wxID_ANY, "");
  away_note->SetFont(smallfont);
  up = new wxButton(this, wxID_ANY, "Up");
  down = new wxButton(this, wxID_ANY, "Down");
  column_list = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition,
                               wxDefaultSize, wxTE_READONLY);
  sample_caption = new wxStaticText(this, wxID_ANY, "");
  sample = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition,
                          wxSize(truncated(w, 0.6), truncated(h, 0.6)),
                          wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP |
                              wxTE_RICH);
  sample->SetFont(globalfont);

  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(use_layout, 0, wxEXPAND | wxALL, 5);
  left->Add(layout_choice, 0, wxEXPAND | wxALL, 5);
  left->Add(presets, 0, wxEXPAND | wxALL, 5);
  left->Add(new wxStaticText(this, wxID_ANY,
                             "Columns: tick them, order them with Up and Down"),
            0, wxLEFT | wxRIGHT | wxTOP, 5);
  left->Add(columns, 1, wxEXPAND | wxALL, 5);
  left->Add(away_note, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(up, 1, wxALL, 5);
  buttons->Add(down, 1, wxALL, 5);
  left->Add(buttons, 0, wxEXPAND);
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(new wxStaticText(this, wxID_ANY,
                              "Columns as sorvika-tag --columns takes them:"),
             0, wxLEFT | wxRIGHT | wxTOP, 5);
  right->Add(column_list, 0, wxEXPAND | wxALL, 5);
  right->Add(sample_caption, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
  right->Add(sample, 1, wxEXPAND | wxALL, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(left, 0, wxEXPAND | wxALL, 5);
  row->Add(right, 1, wxEXPAND | wxALL, 5);
  SetSizer(row);

  use_layout->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    guarded(to_caption, [&] { annotator_->set_layout(layout(), use_layout->GetValue()); });
  });
  layout_choice->Bind(wxEVT_RADIOBOX, [this](wxCommandEvent&) {
    guarded(to_caption, [&] { chosen_changed(); });
  });
  columns->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& event) {
    guarded(to_caption, [&] { ticked(event.GetInt()); });
  });
  presets->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    guarded(to_caption, [&] {
      const int i = presets->GetSelection();
      if (i > 0) apply_preset(static_cast<std::size_t>(i - 1));
    });
  });
  up->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    guarded(to_caption, [&] { move_selected(-1); });
  });
  down->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    guarded(to_caption, [&] { move_selected(1); });
  });

  // The columns come back as last chosen where the dictionary has them
  // all, else the first preset (lines of surface, lemma and part of
  // speech). The mode stays what OK writes until the layout is chosen
  // again: the working page starts as it always does.
  dicdir_ = annotator_->dictionary();
  use_fields(dicdir_);
  Preset start = presets_.empty()
                     ? Preset{"", sorvika::LayoutKind::lines, {"surface", "pos"}}
                     : presets_.front();
  if (const auto kept = remembered_columns()) {
    // Names this dictionary lacks wait for one that has them.
    wanted_ = kept->second;
    const std::vector<std::string> here = available(wanted_);
    if (!here.empty()) {
      start.kind = kept->first;
      start.names = here;
    }
  }
  layout_choice->SetSelection(static_cast<int>(start.kind));
  show_names(start.names);
  if (wanted_.empty()) wanted_ = start.names;
  show_away();
  annotator_->set_layout(layout(), false, false);
  column_list->ChangeValue(wxString::FromUTF8(
      sorvika::join_columns(annotator_->layout().columns)));
  annotator_->on_previewed_input = [this] { refresh_sample(); };
  refresh_sample();
}

void ColumnsPage::use_fields(const std::string& dicdir) {
  // The dictionary's own names; a dictionary that names none has its
  // fields by index.
  std::vector<std::string> fields =
      sorvika::dictionary_field_names(fields_folder(dicdir));
  fields_ = fields;
  if (fields.empty()) {
    for (int i = 0; i < 10; ++i) fields.emplace_back("f").append(std::to_string(i));
  }
  all_names_ = {"surface", "line", "pos"};
  all_names_.insert(all_names_.end(), fields.begin(), fields.end());
  names_ = all_names_;

  const auto has = [&](const std::string& n) {
    return std::find(names_.begin(), names_.end(), n) != names_.end();
  };
  const auto usable = [&](const std::vector<std::string>& list) {
    return !list.empty() && std::all_of(list.begin(), list.end(), has);
  };
  // The usual fields that this dictionary has.
  const auto default_names = [&](sorvika::LayoutKind kind) {
    return sorvika::default_columns(kind, fields_);
  };
  using K = sorvika::LayoutKind;
  std::vector<Preset> candidates{
      {"The lemma with the part of speech", K::lines, {"surface", "lemma", "pos"}},
      {"A table of the usual fields", K::table, default_names(K::table)},
      {"A full table: every field", K::table, {"line", "surface"}},
  };
  candidates.back().names.insert(candidates.back().names.end(), fields.begin(),
                                 fields.end());
  for (int n = 1; n <= 9 && n <= static_cast<int>(fields.size()); ++n) {
    Preset as_mode{"As " + sorvika::mode_labels()[static_cast<std::size_t>(n)] +
                       ", line by line",
                   K::lines, {"surface"}};
    as_mode.names.insert(as_mode.names.end(), fields.begin(), fields.begin() + n);
    candidates.push_back(std::move(as_mode));
  }
  presets_.clear();
  for (auto& p : candidates) {
    if (usable(p.names)) presets_.push_back(std::move(p));
  }
  presets->Clear();
  presets->Append(wxString::FromUTF8("Presets…"));
  for (const auto& p : presets_) presets->Append(wxString::FromUTF8(p.label));
  presets->SetSelection(0);
}

void ColumnsPage::set_dictionary(const std::string& dicdir) {
  if (dicdir == dicdir_) return;
  dicdir_ = dicdir;
  use_fields(dicdir);
  // The columns chosen stay where the new dictionary has them too; names
  // it lacks are kept apart, shown as such, and come back with a
  // dictionary that has them.
  std::vector<std::string> kept = available(wanted_);
  if (kept.empty() && !presets_.empty()) kept = presets_.front().names;
  show_names(kept);
  show_away();
  // Field indexes as this dictionary numbers its names.
  const sorvika::Layout chosen_layout = layout();
  annotator_->set_layout(chosen_layout, use_layout->GetValue());
  column_list->ChangeValue(wxString::FromUTF8(sorvika::join_columns(chosen_layout.columns)));
  remember_columns();
  refresh_sample();
}

void ColumnsPage::remember_columns() const {
  const sorvika::Layout chosen = layout();
  std::string names;
  for (const auto& n : wanted_) names += (names.empty() ? "" : ",") + n;
  remember(kColumnsKey, chosen.columns.empty() || names.empty()
                            ? std::string()
                            : std::string(sorvika::layout_kind_name(chosen.kind)) + ":" + names);
}

std::vector<std::string> ColumnsPage::available(const std::vector<std::string>& names) const {
  std::vector<std::string> here;
  for (const auto& n : names) {
    if (std::find(all_names_.begin(), all_names_.end(), n) != all_names_.end()) here.push_back(n);
  }
  return here;
}

std::vector<std::string> ColumnsPage::away() const {
  std::vector<std::string> gone;
  for (const auto& n : wanted_) {
    if (std::find(all_names_.begin(), all_names_.end(), n) == all_names_.end()) gone.push_back(n);
  }
  return gone;
}

void ColumnsPage::show_away() {
  std::string text;
  for (const auto& n : away()) text += (text.empty() ? "" : ", ") + n;
  away_note->SetLabelText(
      text.empty() ? wxString()
                   : wxString::FromUTF8("Not in this dictionary, kept for one that has them: " +
                                        text));
  Layout();
}

ColumnsPage::~ColumnsPage() {
  sampler_.stop_and_wait();
  if (annotator_) annotator_->on_previewed_input = nullptr;
}

void ColumnsPage::show_names(const std::vector<std::string>& chosen) {
  std::vector<std::string> order = chosen;
  for (const auto& n : all_names_) {
    if (std::find(chosen.begin(), chosen.end(), n) == chosen.end()) {
      order.push_back(n);
    }
  }
  names_ = order;
  wxArrayString items;
  for (const auto& n : names_) items.Add(shown_name(n, fields_));
  columns->Set(items);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    columns->Check(static_cast<unsigned>(i));
  }
}

void ColumnsPage::ticked(int row) {
  // The ticked names stay first, in the order they were ticked: a name
  // ticked now goes after them, one unticked leaves them.
  if (row < 0 || row >= static_cast<int>(names_.size())) return;
  std::vector<std::string> chosen;
  const std::string name = names_[static_cast<std::size_t>(row)];
  for (unsigned i = 0; i < names_.size(); ++i) {
    if (columns->IsChecked(i) && names_[i] != name) chosen.push_back(names_[i]);
  }
  if (columns->IsChecked(static_cast<unsigned>(row))) chosen.push_back(name);
  show_names(chosen);  // the unticked ones back in the dictionary's order
  chosen_changed();
}

std::vector<std::string> ColumnsPage::chosen_names() const {
  std::vector<std::string> chosen;
  for (unsigned i = 0; i < names_.size(); ++i) {
    if (columns->IsChecked(i)) chosen.push_back(names_[i]);
  }
  return chosen;
}

sorvika::Layout ColumnsPage::layout() const {
  sorvika::Layout layout;
  // The choices in the order of LayoutKind: lines, table, workbook.
  layout.kind = static_cast<sorvika::LayoutKind>(std::max(layout_choice->GetSelection(), 0));
  const std::vector<std::string> chosen = chosen_names();
  if (chosen.empty()) return layout;
  layout.columns = sorvika::bind_columns(chosen, fields_);
  return layout;
}

void ColumnsPage::apply_preset(std::size_t index) {
  const Preset& p = presets_.at(index);
  layout_choice->SetSelection(static_cast<int>(p.kind));
  show_names(p.names);
  wanted_ = p.names;  // a preset is the whole list: nothing waits
  chosen_changed();
  show_away();
  // Back to "Presets…" once the choice has been handled: the columns may
  // be changed from here on, and then no preset names them.
  CallAfter([this] { presets->SetSelection(0); });
}

void ColumnsPage::move_selected(int step) {
  const int at = columns->GetSelection();
  const int to = at + step;
  if (at == wxNOT_FOUND || to < 0 || to >= static_cast<int>(names_.size())) {
    return;
  }
  const auto a = static_cast<unsigned>(at);
  const auto b = static_cast<unsigned>(to);
  const bool checked_a = columns->IsChecked(a);
  const bool checked_b = columns->IsChecked(b);
  std::swap(names_[a], names_[b]);
  columns->SetString(a, shown_name(names_[a], fields_));
  columns->SetString(b, shown_name(names_[b], fields_));
  columns->Check(a, checked_b);
  columns->Check(b, checked_a);
  columns->SetSelection(to);
  chosen_changed();
}

void ColumnsPage::chosen_changed() {
  // The user's list: what is ticked here, then what waits for another
  // dictionary.
  std::vector<std::string> wanted = chosen_names();
  for (auto& n : away()) wanted.push_back(std::move(n));
  wanted_ = std::move(wanted);
  sorvika::Layout chosen = layout();
  column_list->ChangeValue(wxString::FromUTF8(sorvika::join_columns(chosen.columns)));
  if (chosen.columns.empty()) {
    sample_caption->SetLabelText("Tick at least one column.");
    sample->Clear();
    return;
  }
  // Changing the layout is choosing it.
  use_layout->SetValue(true);
  annotator_->set_layout(chosen, true);
  remember_columns();
  refresh_sample();
}

void ColumnsPage::refresh_sample() {
  const sorvika::Layout& chosen = annotator_->layout();
  if (chosen.columns.empty()) return;
  // The field indexes come from the dictionary the job loads.
  waiting_ = Request{annotator_->previewed_input(), chosen, dicdir_, annotator_->own_words(),
                     ++wanted_generation};
  if (!sampler_.running()) sample_next();
}

struct ColumnsPage::SampleModel {
  std::unique_ptr<sorvika::MecabModel> model;
  std::string dicdir;  // the choice the model was loaded for
  std::string words;   // and the own words beside it
  std::vector<std::string> fields;
};

void ColumnsPage::sample_next() {
  if (!waiting_) return;
  Request request = std::move(*waiting_);
  waiting_.reset();
  if (!sample_model_) sample_model_ = std::make_shared<SampleModel>();
  const std::uint64_t generation = request.generation;
  sampler_.start(
      [kept = sample_model_, request = std::move(request)](std::stop_token,
                                                          sorvika::RunProgress&) {
        return make_sample(*kept, request);
      },
      [this, generation](Sample sample, bool) {
        show_sample(generation, sample.bytes, sample.caption);
        sample_next();
      },
      [this, generation](const std::string& error) {
        show_sample(generation, "", error);
        sample_next();
      });
}

ColumnsPage::Sample ColumnsPage::make_sample(SampleModel& kept, Request request) {
  if (!kept.model || kept.dicdir != request.dicdir || kept.words != request.words_file) {
    // Loaded as a run loads it: the chosen folder, else UniDic as found,
    // with the own words a run takes, so that the sample is what OK writes.
    kept.model.reset();
    auto model = sorvika::load_run_model(
        {sorvika::path_from_utf8(request.dicdir), sorvika::path_from_utf8(request.words_file)});
    kept.fields = sorvika::dictionary_field_names(sorvika::path_from_utf8(model->where()));
    kept.model = std::move(model);
    kept.dicdir = request.dicdir;
    kept.words = request.words_file;
  }
  Sample sample;
  // Field indexes as the loaded dictionary numbers its names.
  auto& layout = std::get<sorvika::Layout>(request.format);
  layout.columns = sorvika::bind_columns(sorvika::column_names_of(layout.columns), kept.fields);
  std::string text = kExample;
  // A workbook's sample is its rows as the table writes them: the same
  // cells, readable as text.
  const sorvika::OutputKind kind = sorvika::output_kind(request.format);
  if (kind == sorvika::OutputKind::workbook) layout.kind = sorvika::LayoutKind::table;
  if (!request.path.empty()) {
    // Only the sample's bytes (and a byte-order mark) are read.
    text = first_lines(
        sorvika::read_text_head(sorvika::path_from_utf8(request.path), kSampleBytes + 3).text);
    const std::string name = sorvika::base_name(request.path);
    sample.caption = "The first lines of " + name + " as " + sorvika::output_name(name, kind) +
                     " will hold them";
  } else {
    sample.caption = "An example as " + sorvika::output_name("a.txt", kind) +
                     " would hold it (choose files on the Sorvika page)";
  }
  if (kind == sorvika::OutputKind::workbook) {
    sample.caption += ": these rows and cells, shown as the table has them.";
  } else {
    sample.caption += ": UTF-8 with a byte-order mark, CR LF after every ";
    sample.caption += kind == sorvika::OutputKind::table ? "row." : "line.";
  }
  sorvika::LineTagger tagger(*kept.model);
  sample.bytes = sorvika::output_bytes(tagger, text, request.format, kSampleLines);
  return sample;
}

void ColumnsPage::show_sample(std::uint64_t generation, const std::string& bytes,
                              const std::string& caption) {
  try {
    if (generation != wanted_generation) return;  // a newer one is coming
    shown_generation = generation;
    shown_sample = bytes;
    sample_caption->SetLabelText(wxString::FromUTF8(caption));
    sample->ChangeValue(wxString::FromUTF8(
        std::string(sorvika::without_bom(bytes))));
  } catch (...) {
    // A sample that cannot be shown leaves the earlier one.
  }
}
