/*
 * Counts how often the values of chosen columns occur in the study files, lists the result and
 * saves it. A start gathers the controls into a fresh Result, and the callback given to start()
 * fills it. It becomes result_ only when the count is complete, so the list keeps the previous one
 * until then. The counted rows are never moved: order_ is a sorted permutation of their indices
 * and shown_ is the part of it that passes the filter. Sorting changes the first and rebuilds the
 * second, and drawing and saving both go through shown_.
 */
#include "counts_page.h"

#include <wx/sizer.h>

#include <algorithm>
#include <numeric>

#include "dict/dictionary.h"
#include "errors.h"
#include "fs/paths.h"
#include "remembered.h"
#include "study/table_save.h"
#include "study/word_counts.h"
#include "tag/columns.h"

// One count's request and outcome together. start_click() fills the first four fields from the
// controls and count() fills the rest, so the count itself reads no control.
struct CountsPage::Result {
  std::string columns_text;  // as typed; "" for the dictionary's default
  std::string skip_text;     // conditions separated by spaces
  bool per_file = false;
  bool stats = false;
  std::vector<sorvika::RowStats> row_stats;  // with stats, one per row
  sorvika::WordCounts counts;
  std::vector<std::filesystem::path> inputs;  // which a save may not replace
  std::uint64_t words = 0;
  std::size_t files_counted = 0;
  std::string left_out_note;
  std::vector<std::string> unpicked;  // conditions that picked no word

  // Parses the columns and conditions against the fields of the dictionary behind the model in
  // use, which need not be the one whose default the constructor put in the field. Call it once
  // per Result, since `words` is added to.
  void count(const StudyInputs& in, std::stop_token stop,
             sorvika::RunProgress& progress) {
    const auto model = study_model(in);
    const std::vector<std::string> fields =
        sorvika::dictionary_field_names(sorvika::path_from_utf8(model->where()));
    sorvika::CountOptions options;
    options.columns = sorvika::parse_columns(
        columns_text.empty() ? sorvika::default_count_columns(fields) : columns_text,
        fields, sorvika::ColumnSet::counting);
    // A skip text of only spaces and tabs means no condition, so it is not given to the parser.
    if (skip_text.find_first_not_of(" \t") != std::string::npos) {
      options.skip = sorvika::parse_pattern(skip_text, fields);
    }
    options.per_file = per_file;
    options.stats = stats;
    const std::vector<sorvika::TagTask> tasks = in.tasks();
    // Kept with the result, because the files chosen on the page may be others by the time it is
    // saved.
    inputs = in.files_read(*model, tasks);
    sorvika::CountResult result = sorvika::count_words(
        *model, tasks, options, in.run_options(stop, progress));
    counts = std::move(result.counts);
    if (stats) row_stats = sorvika::all_row_stats(counts);
    unpicked = std::move(result.unpicked);
    // The total is the sum over the rows: rows of 5, 3 and 2 make 10 words.
    for (const auto& row : counts.rows) words += row.count;
    files_counted = tasks.size();
    left_out_note = in.left_out_note;
  }

  // The rows `shown` (indices into counts.rows), in that order, as the
  // command writes rows; how many cells a workbook cut (see
  // sorvika::write_table).
  std::size_t save(const std::filesystem::path& target,
                   const std::vector<std::size_t>& shown) const {
    // `shown` must index the rows of this same Result; indices left from an earlier count would
    // pick wrong rows.
    return sorvika::save_table(sorvika::rows_in_order(sorvika::count_table(counts), shown),
                               target, inputs);
  }
};

namespace {

// ASCII letters in either case match; other characters as they are.
std::string folded(std::string text) {
  // Works byte by byte on UTF-8. Each byte of a multi-byte character is 0x80 or above, so none
  // falls between A and Z and Japanese text comes through unchanged.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// start_button and save_button come with StudyPage; the handlers bound here give them their
// meaning on this page. Values are restored before the handlers are bound.
CountsPage::CountsPage(wxWindow* parent, Annotator* annotator)
    : StudyPage(parent, annotator, "Count") {
  auto* columns_label = new wxStaticText(this, wxID_ANY, "Columns:");
  // The dictionary's default; an emptied field means the same.
  const std::string default_columns =
      sorvika::default_count_columns(sorvika::dictionary_field_names(
          sorvika::first_dictionary(sorvika::unidic_candidates())));
  columns_field = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(default_columns),
                                 wxDefaultPosition,
                                 wxSize(FromDIP(260), -1), wxTE_PROCESS_ENTER);
  columns_field->SetToolTip(
      "The columns whose values are counted, as sorvika-count --columns: "
      "surface, pos and the dictionary's field names, joined by commas");
  auto* skip_label = new wxStaticText(this, wxID_ANY, "Skip:");
  skip_field = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition,
                              wxSize(FromDIP(260), -1), wxTE_PROCESS_ENTER);
  skip_field->SetToolTip(wxString::FromUTF8(
      "Words left out of the count, as sorvika-count --skip: conditions "
      "separated by spaces, such as pos=補助記号* pos=空白"));
  per_file = new wxCheckBox(this, wxID_ANY, "Per file");
  per_file->SetToolTip("A column for each file with its own count");
  statistics = new wxCheckBox(this, wxID_ANY, "Statistics");
  statistics->SetToolTip(
      "After the count: per_million, range (the files it occurs in) and dp "
      "(Gries' dispersion), as sorvika-count --stats");
  auto* filter_label = new wxStaticText(this, wxID_ANY, "Filter:");
  filter = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition,
                          wxSize(FromDIP(260), -1));
  filter->SetToolTip("Shows only the rows with this text in one of their values");
  list = new StudyList(this);
  // The list row is a position in shown_, which gives the index into the counted rows. The range
  // check also protects result_: before the first count shown_ is empty, so cell() is not reached
  // while there is no result.
  list->row_text = [this](long row, long column) {
    if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return std::string();
    return cell(shown_[static_cast<std::size_t>(row)], column);
  };

  auto* filter_row = new wxBoxSizer(wxHORIZONTAL);
  filter_row->Add(filter_label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  filter_row->Add(filter, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  filter_row->AddStretchSpacer();
  filter_row->Add(save_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(top_row({columns_label, columns_field, skip_label, skip_field, per_file, statistics}),
            0, wxEXPAND);
  page->Add(filter_row, 0, wxEXPAND);
  page->Add(list, 1, wxEXPAND | wxALL, 5);
  SetSizer(page);
  // Tab order follows creation, and the button existed before the filter. Moving it makes Tab go
  // from the filter to the button beside it.
  save_button->MoveAfterInTabOrder(filter);
  // The fields as the last count used them, in an earlier start too.
  if (const std::string kept = remembered(kCountColumnsKey); !kept.empty()) {
    columns_field->ChangeValue(wxString::FromUTF8(kept));
  }
  skip_field->ChangeValue(wxString::FromUTF8(remembered(kCountSkipKey)));
  per_file->SetValue(remembered(kCountPerFileKey) == "1");
  statistics->SetValue(remembered(kCountStatisticsKey) == "1");

  start_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { start_click(); });
  for (wxTextCtrl* field : {columns_field, skip_field}) {
    field->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
      // start_click() stops a count that is running, so without this test Return in a field would
      // end the count.
      if (!running()) start_click();
    });
  }
  save_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { save_click(); });
  filter->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    guarded(to_status, [&] { apply_filter(); });
  });
  list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) {
    guarded(to_status, [&] { sort_by(event.GetColumn()); });
  });
}

// One button starts and stops. During a count a click only requests the stop; the page is brought
// up to date later, in counted().
void CountsPage::start_click() {
  guarded(to_status, [&] {
    if (running()) {
      request_stop();
      return;
    }
    StudyInputs inputs = current_inputs();
    // Shared with the callback below, which keeps the Result alive for as long as it runs. result_
    // is not touched, so the old list can still be sorted and filtered meanwhile.
    auto pending = std::make_shared<Result>();
    pending->columns_text = columns_field->GetValue().utf8_string();
    // Remembered before the count runs, so the settings are kept even when it is stopped.
    remember(kCountColumnsKey, pending->columns_text);
    remember(kCountSkipKey, skip_field->GetValue().utf8_string());
    remember(kCountPerFileKey, per_file->GetValue() ? "1" : "");
    remember(kCountStatisticsKey, statistics->GetValue() ? "1" : "");
    pending->skip_text = skip_field->GetValue().utf8_string();
    pending->per_file = per_file->GetValue();
    pending->stats = statistics->GetValue();
    pending_ = pending;
    show_status("Counting " + with_commas(inputs.names.size()) +
                (inputs.names.size() == 1 ? " file......" : " files......"));
    start(std::move(inputs),
          [pending](const StudyInputs& in, std::stop_token stop,
                    sorvika::RunProgress& progress) {
            pending->count(in, stop, progress);
          },
          [this](bool stopped) { counted(stopped); });
  });
}

// After a stop result_, order_ and shown_ are as they were, and saving is allowed only if an
// earlier count was completed.
void CountsPage::counted(bool stopped) {
  if (stopped) {
    show_status("Counting stopped; the list shows the last complete count.");
    save_button->Enable(result_ != nullptr);
    return;
  }
  // Drops the previous Result. order_ and shown_ still index its rows until show_result() rebuilds
  // them, so that call has to follow directly.
  result_ = std::move(pending_);
  show_result();
}

// The columns are appended in the order that shown_column() takes apart: count, values, the three
// statistics, files. A change here needs the same change there.
void CountsPage::show_result() {
  list->ClearAll();
  list->AppendColumn("count", wxLIST_FORMAT_RIGHT, FromDIP(80));
  for (const auto& name : result_->counts.columns) {
    list->AppendColumn(wxString::FromUTF8(name), wxLIST_FORMAT_LEFT, FromDIP(200));
  }
  if (result_->counts.stats) {
    for (const char* name : {"per_million", "range", "dp"}) {
      list->AppendColumn(name, wxLIST_FORMAT_RIGHT, FromDIP(100));
    }
  }
  if (result_->counts.file_columns) {
    for (const auto& name : result_->counts.files) {
      list->AppendColumn(wxString::FromUTF8(name), wxLIST_FORMAT_RIGHT, FromDIP(120));
    }
  }
  // The order 0, 1, 2 and so on is the one count_words() gave, by count and then by value. The
  // sort state is set to match it without sorting, so a first click on the count header turns the
  // list to rising counts.
  order_.resize(result_->counts.rows.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  sort_column_ = 0;
  sort_descending_ = true;
  save_button->Enable();
  apply_filter();
}

// Needs a result and a column that is not negative. With two value columns and statistics, column
// 0 is the count, 1 and 2 are values, 3 to 5 statistics, and column 6 is file 6 - 1 - 2 - 3 = 0.
// Without statistics column 3 would be file 0.
std::pair<CountsPage::Shown, std::size_t> CountsPage::shown_column(long column) const {
  const std::size_t values = result_->counts.columns.size();
  const std::size_t stats = result_->counts.stats ? 3 : 0;
  const auto c = static_cast<std::size_t>(column);
  if (c == 0) return {Shown::count, 0};
  if (c <= values) return {Shown::value, c - 1};
  if (c <= values + stats) return {Shown::statistic, c - 1 - values};
  return {Shown::file, c - 1 - values - stats};
}

void CountsPage::sort_by(int column) {
  // A click on the header outside its columns can report column -1, which must not reach
  // shown_column().
  if (!result_ || column < 0 || column >= list->GetColumnCount()) return;
  const auto [shown, index] = shown_column(column);
  const bool numeric = shown != Shown::value;
  if (column == sort_column_) {
    sort_descending_ = !sort_descending_;
  } else {
    sort_column_ = column;
    sort_descending_ = numeric;  // the most frequent first; text from A
  }
  const auto& rows = result_->counts.rows;
  const auto& stats = result_->row_stats;
  // Called only for numeric columns, so the default case is a file's count. Counts are compared as
  // doubles, which hold whole numbers exactly up to 2^53.
  const auto number = [&, shown = shown, index = index](std::size_t r) -> double {
    switch (shown) {
      case Shown::count: return static_cast<double>(rows[r].count);
      case Shown::statistic:
        return index == 0   ? stats[r].per_million
               : index == 1 ? static_cast<double>(stats[r].range)
                            : stats[r].dp;
      default: return static_cast<double>(rows[r].per_file[index]);
    }
  };
  const auto key = [&, index = index](std::size_t a, std::size_t b) {
    // Rows that tie keep the command's order: by count, then the values.
    if (numeric) {
      const double x = number(a), y = number(b);
      if (x != y) return sort_descending_ ? x > y : x < y;
    } else {
      // Byte order of UTF-8 is code-point order.
      const int c = rows[a].values[index].compare(rows[b].values[index]);
      if (c != 0) return sort_descending_ ? c > 0 : c < 0;
    }
    // Not reversed with the direction: of rows 4 and 9 with equal counts, 4 comes first either
    // way. It also leaves no two rows equal, so std::sort, which is not stable, has just one
    // possible result.
    return a < b;
  };
  // All rows are sorted, not just the shown ones, so clearing the filter later brings the others
  // back in their sorted places.
  std::sort(order_.begin(), order_.end(), key);
  apply_filter();
}

// Rebuilds shown_ from order_ and writes the status line, so it must run after a change to the
// order, the filter text or the result.
void CountsPage::apply_filter() {
  if (!result_) return;
  const std::string wanted = folded(filter->GetValue().utf8_string());
  shown_.clear();
  for (std::size_t row : order_) {
    const auto& values = result_->counts.rows[row].values;
    // Both sides are folded, so "AB" finds "xabc". The text must lie within one value: it is not
    // matched across two columns, and counts and statistics are not searched.
    if (wanted.empty() || std::any_of(values.begin(), values.end(), [&](const auto& v) {
          return folded(v).find(wanted) != std::string::npos;
        })) {
      shown_.push_back(row);
    }
  }
  // Set after shown_ is filled, so that the rows the list asks for exist. After a sort the number
  // of rows is the same and only their contents differ, hence the Refresh().
  list->SetItemCount(static_cast<long>(shown_.size()));
  list->Refresh();
  // These totals describe the whole count whatever the filter hides; the sentence added below
  // gives the number of rows shown.
  std::string text = with_commas(result_->words) + " words of " +
                     with_commas(result_->files_counted) +
                     (result_->files_counted == 1 ? " file: " : " files: ") +
                     with_commas(result_->counts.rows.size()) +
                     (result_->counts.rows.size() == 1 ? " row." : " rows.");
  if (!wanted.empty()) text += " The filter shows " + with_commas(shown_.size()) + ".";
  if (!result_->left_out_note.empty()) text += " " + result_->left_out_note;
  for (const auto& note : result_->unpicked) text.append(" ").append(note).append(".");
  show_status(text);
}

// `row` is an index into the counted rows, not a line of the list; row_stats uses the same index.
// The statistics are numbered as show_result() appends them and sort_by() reads them.
std::string CountsPage::cell(std::size_t row, long column) const {
  const auto& r = result_->counts.rows[row];
  const auto [shown, index] = shown_column(column);
  switch (shown) {
    case Shown::count: return std::to_string(r.count);
    case Shown::value: return r.values[index];
    case Shown::statistic: {
      const sorvika::RowStats& s = result_->row_stats[row];
      return index == 0   ? sorvika::fixed_decimals(s.per_million, 2)
             : index == 1 ? std::to_string(s.range)
                          : sorvika::fixed_decimals(s.dp, 4);
    }
    case Shown::file: break;
  }
  // Only a file's column gets here. A row without a count at that index gives an empty cell.
  return index < r.per_file.size() ? std::to_string(r.per_file[index]) : std::string();
}

// Reads the texts back from the list instead of calling cell(), so they are the ones the list
// itself gives out.
std::vector<std::string> CountsPage::shown_row(long row) const {
  std::vector<std::string> cells;
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    cells.push_back(list->GetItemText(row, c).utf8_string());
  }
  return cells;
}

void CountsPage::save_click() {
  guarded(to_status, [&] {
    // Saving needs a complete result and no count under way. A cancelled file dialog ends it
    // without a message.
    if (!result_ || running()) return;
    const std::optional<std::string> path = ask_save_path("counts.csv");
    if (!path) return;
    // What the list shows: its rows, in its order.
    const std::size_t cut = result_->save(sorvika::path_from_utf8(*path), shown_);
    std::string text = "Saved " + with_commas(shown_.size()) +
                       (shown_.size() == 1 ? " row to " : " rows to ") +
                       sorvika::in_quotes(*path) + ".";
    if (cut > 0) text.append(" ").append(sorvika::cut_cells_note(cut));
    show_status(text);
  });
}
