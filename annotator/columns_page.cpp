#include "columns_page.h"

#include <wx/sizer.h>

#include <algorithm>

#include "annotator.h"
#include "tag/columns.h"
#include "dict/dictionary.h"
#include "errors.h"
#include "tag/modes.h"
#include "write/output_name.h"
#include "fs/paths.h"
#include "screen.h"
#include "read/text_reader.h"
#include "read/text_source.h"

namespace {

constexpr std::size_t kSampleLines = 12;
// A sample reads no more of a file than this, however long its lines.
constexpr std::size_t kSampleBytes = 16 * 1024;

const char* const kExample = "吾輩は猫である。名前はまだ無い。\n\n"
                             "どこで生れたかとんと見当がつかぬ。";

// "lemma  語彙素": a name with its gloss, as the list shows it.
wxString shown_name(const std::string& name) {
  const std::string_view gloss = sorvika::field_gloss(name);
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

}  // namespace

ColumnsPage::ColumnsPage(wxWindow* parent, Annotator* annotator)
    : wxPanel(parent), annotator_(annotator) {
  // The dictionary's own names; a dictionary that names none has its
  // fields by index.
  std::vector<std::string> fields = sorvika::dictionary_field_names(
      sorvika::first_dictionary(sorvika::unidic_candidates()));
  fields_ = fields;
  if (fields.empty()) {
    for (int i = 0; i < 10; ++i) fields.push_back("f" + std::to_string(i));
  }
  all_names_ = {"surface", "line", "pos"};
  all_names_.insert(all_names_.end(), fields.begin(), fields.end());
  names_ = all_names_;

  const auto has = [&](const std::string& n) {
    return std::find(names_.begin(), names_.end(), n) != names_.end();
  };
  const auto usable = [&](const std::vector<std::string>& list) {
    return std::all_of(list.begin(), list.end(), has);
  };
  const auto default_names = [&](sorvika::LayoutKind kind) {
    std::vector<std::string> list;
    const std::string text(sorvika::default_columns(kind));
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t comma = std::min(text.find(',', at), text.size());
      list.push_back(text.substr(at, comma - at));
      at = comma + 1;
    }
    return list;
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
  for (auto& p : candidates) {
    if (usable(p.names)) presets_.push_back(std::move(p));
  }

  use_layout = new wxCheckBox(
      this, wxID_ANY,
      wxString::FromUTF8("OK writes this layout instead of the mode (分词, 标注1 … 标注9)"));
  wxString kinds[] = {"Lines: one output line per input line (_TAG.txt)",
                      "Table: one row per word, for Excel (_TAG.csv)",
                      "Workbook: the table's rows, every cell as written (_TAG.xlsx)"};
  layout_choice = new wxRadioBox(this, wxID_ANY, "Layout", wxDefaultPosition,
                                 wxDefaultSize, 3, kinds, 1, wxRA_SPECIFY_COLS);
  presets = new wxChoice(this, wxID_ANY);
  presets->Append(wxString::FromUTF8("Presets…"));
  for (const auto& p : presets_) presets->Append(wxString::FromUTF8(p.label));
  presets->SetSelection(0);
  columns = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition,
                               wxSize(truncated(w, 0.18), truncated(h, 0.5)));
  columns->SetFont(smallfont);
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

  const auto guarded = [this](auto&& action) {
    return [this, action](wxCommandEvent&) {
      try {
        action();
      } catch (const std::exception& e) {
        sample_caption->SetLabelText(wxString::FromUTF8(e.what()));
      } catch (...) {
        sample_caption->SetLabelText("Something went wrong; the page is still usable.");
      }
    };
  };
  use_layout->Bind(wxEVT_CHECKBOX, guarded([this] {
                     annotator_->set_layout(layout(), use_layout->GetValue());
                   }));
  layout_choice->Bind(wxEVT_RADIOBOX, guarded([this] { chosen_changed(); }));
  columns->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& event) {
    try {
      ticked(event.GetInt());
    } catch (const std::exception& e) {
      sample_caption->SetLabelText(wxString::FromUTF8(e.what()));
    } catch (...) {
      sample_caption->SetLabelText("Something went wrong; the page is still usable.");
    }
  });
  presets->Bind(wxEVT_CHOICE, guarded([this] {
                  const int i = presets->GetSelection();
                  if (i > 0) apply_preset(static_cast<std::size_t>(i - 1));
                }));
  up->Bind(wxEVT_BUTTON, guarded([this] { move_selected(-1); }));
  down->Bind(wxEVT_BUTTON, guarded([this] { move_selected(1); }));

  // The first preset is the default choice: lines of surface, lemma and
  // part of speech.
  const Preset start = presets_.empty()
                           ? Preset{"", K::lines, {"surface", "pos"}}
                           : presets_.front();
  layout_choice->SetSelection(static_cast<int>(start.kind));
  show_names(start.names);
  annotator_->set_layout(layout(), false);
  column_list->ChangeValue(wxString::FromUTF8(
      sorvika::join_columns(annotator_->layout().columns)));
  annotator_->on_previewed_input = [this] { refresh_sample(); };

  worker_ = std::thread([this] { sample_worker(); });
  refresh_sample();
}

ColumnsPage::~ColumnsPage() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  worker_.join();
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
  for (const auto& n : names_) items.Add(shown_name(n));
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
  std::string list;
  for (const auto& n : chosen) list += (list.empty() ? "" : ",") + n;
  layout.columns = sorvika::parse_columns(list, fields_);
  return layout;
}

void ColumnsPage::apply_preset(std::size_t index) {
  const Preset& p = presets_.at(index);
  layout_choice->SetSelection(static_cast<int>(p.kind));
  show_names(p.names);
  chosen_changed();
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
  columns->SetString(a, shown_name(names_[a]));
  columns->SetString(b, shown_name(names_[b]));
  columns->Check(a, checked_b);
  columns->Check(b, checked_a);
  columns->SetSelection(to);
  chosen_changed();
}

void ColumnsPage::chosen_changed() {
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
  refresh_sample();
}

void ColumnsPage::refresh_sample() {
  const sorvika::Layout& chosen = annotator_->layout();
  if (chosen.columns.empty()) return;
  std::lock_guard lock(mutex_);
  // The field indexes come from the dictionary the worker loads.
  request_ = Request{annotator_->previewed_input(), chosen, ++wanted_generation};
  wake_.notify_all();
}

void ColumnsPage::sample_worker() {
  std::unique_ptr<sorvika::MecabModel> model;
  std::vector<std::string> fields;
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || request_.has_value(); });
      if (quit_) return;
      request = std::move(*request_);
      request_.reset();
    }
    std::string bytes;
    std::string caption;
    try {
      if (!model) {
        model = sorvika::load_unidic(sorvika::unidic_candidates());
        fields = sorvika::dictionary_field_names(
            sorvika::path_from_utf8(model->where()));
      }
      // Field indexes as the loaded dictionary numbers its names.
      auto& layout = std::get<sorvika::Layout>(request.format);
      layout.columns = sorvika::parse_columns(
          sorvika::join_columns(layout.columns), fields);
      std::string text = kExample;
      std::string output = "a_TAG.txt";
      // A workbook's sample is its rows as the table writes them: the same
      // cells, readable as text.
      const sorvika::OutputKind kind = sorvika::output_kind(request.format);
      if (kind == sorvika::OutputKind::workbook) layout.kind = sorvika::LayoutKind::table;
      if (!request.path.empty()) {
        // Only the sample's bytes (and a byte-order mark) are read.
        text = first_lines(sorvika::read_text_head(
                               sorvika::path_from_utf8(request.path),
                               kSampleBytes + 3)
                               .text);
        const std::string name = sorvika::base_name(request.path);
        output = sorvika::output_name(name, kind);
        caption = "The first lines of " + name + " as " + output +
                  " will hold them";
      } else {
        caption = "An example as " + sorvika::output_name("a.txt", kind) +
                  " would hold it (choose files on the Sorvika page)";
      }
      if (kind == sorvika::OutputKind::workbook) {
        caption += ": these rows and cells, shown as the table has them.";
      } else {
        caption += ": UTF-8 with a byte-order mark, CR LF after every ";
        caption += kind == sorvika::OutputKind::table ? "row." : "line.";
      }
      sorvika::LineTagger tagger(*model);
      bytes = sorvika::output_bytes(tagger, text, request.format, kSampleLines);
    } catch (const std::exception& e) {
      caption = e.what();
    }
    CallAfter([this, generation = request.generation, bytes = std::move(bytes),
               caption = std::move(caption)] {
      show_sample(generation, bytes, caption);
    });
  }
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
