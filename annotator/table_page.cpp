/*
 * Shows a table computed in the background as a sortable list and saves it in the order shown. A
 * run fills a pending result apart from the one on screen, and only an unstopped run replaces it,
 * so stopping leaves the old list usable. Sorting never moves table rows: it permutes a vector of
 * row indexes, which drawing, row lookup and saving all go through. That vector must be rebuilt
 * whenever the result changes, because its indexes point into that result's rows.
 */
#include "table_page.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "errors.h"
#include "fs/paths.h"
#include "study/table_save.h"

// Held by shared pointer, so the worker can fill it while the page still shows an earlier one.
struct TablePage::Result {
  Made made;
};

TablePage::TablePage(wxWindow* parent, Annotator* annotator, const wxString& start_label,
                     std::string save_name, std::string working)
    : StudyPage(parent, annotator, start_label),
      save_name_(std::move(save_name)),
      working_(std::move(working)) {
  list = new StudyList(this);
  // The list's row is a position in the sorted order, not in the table: with an order of 2, 0, 1,
  // list row 0 draws table row 2. A row shorter than the header gives empty cells.
  list->row_text = [this](long row, long column) {
    if (!result_ || row < 0 || static_cast<std::size_t>(row) >= order_.size()) {
      return std::string();
    }
    const auto& cells = result_->made.table.rows[order_[static_cast<std::size_t>(row)]];
    return column >= 0 && static_cast<std::size_t>(column) < cells.size()
               ? cells[static_cast<std::size_t>(column)]
               : std::string();
  };
  save_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { save_click(); });
  list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) {
    guarded(to_status, [&] { sort_by(event.GetColumn()); });
  });
}

void TablePage::lay_out(const std::vector<wxWindow*>& fields) {
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->AddStretchSpacer();
  bottom->Add(save_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(top_row(fields), 0, wxEXPAND);
  page->Add(list, 1, wxEXPAND | wxALL, 5);
  page->Add(bottom, 0, wxEXPAND);
  SetSizer(page);
  // Tab order follows creation, and the button exists before the list is made, so without this it
  // would take focus ahead of the list it stands below.
  save_button->MoveAfterInTabOrder(list);
}

void TablePage::start_on_enter(const std::vector<wxTextCtrl*>& fields) {
  for (wxTextCtrl* field : fields) {
    // wx sends this event only from fields created with wxTE_PROCESS_ENTER.
    field->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { press_start(); });
  }
}

void TablePage::start_making(Maker make) {
  guarded(to_status, [&] {
    // A second call during a run only asks it to stop; the run's end then arrives through made().
    if (running()) {
      request_stop();
      return;
    }
    StudyInputs inputs = current_inputs();
    auto pending = std::make_shared<Result>();
    pending_ = pending;
    // The count is read here because the inputs are moved away in the call below.
    show_status(working_ + " " + with_commas(inputs.names.size()) +
                (inputs.names.size() == 1 ? " file......" : " files......"));
    // The work holds its own reference to the pending result and does not touch the page's
    // members; made() takes the result over afterwards.
    start(std::move(inputs),
          [pending, make = std::move(make)](const StudyInputs& in, std::stop_token stop,
                                            sorvika::RunProgress& progress) {
            pending->made = make(in, stop, progress);
          },
          [this](bool stopped) { made(stopped); });
  });
}

void TablePage::made(bool stopped) {
  if (stopped) {
    show_status("Stopped; the list shows the last complete result.");
    // Stopping the very first run leaves nothing to save.
    save_button->Enable(result_ != nullptr);
    return;
  }
  // This comes before the columns are added, since numeric() reads result_ and must see the new
  // table.
  result_ = std::move(pending_);
  const sorvika::Table& table = result_->made.table;
  list->ClearAll();
  for (std::size_t c = 0; c < table.header.size(); ++c) {
    list->AppendColumn(wxString::FromUTF8(table.header[c]),
                       numeric(c) ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                       FromDIP(numeric(c) ? 90 : 160));
  }
  // The command's order: the table's.
  order_.resize(table.rows.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  // No column counts as sorted now, so the first click on any header picks that column's default
  // direction instead of reversing.
  sort_column_ = -1;
  list->SetItemCount(static_cast<long>(order_.size()));
  list->Refresh();
  save_button->Enable(true);
  show_status(result_->made.status);
}

// A column is numeric if the table flags it, or else if every cell parses completely as a number.
// "3.14" passes, while "12 %" stops before its end and makes the whole column text, as does one
// empty cell. A table without rows has only the flags to go by.
bool TablePage::numeric(std::size_t column) const {
  if (!result_) return false;
  const sorvika::Table& table = result_->made.table;
  if (column < table.numeric.size() && table.numeric[column]) return true;
  // Measures with decimals are text in a workbook, and numbers here.
  return !table.rows.empty() && std::all_of(table.rows.begin(), table.rows.end(), [&](const auto& row) {
    const std::string& cell = row[column];
    double value = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    return error == std::errc() && end == cell.data() + cell.size() && !cell.empty();
  });
}

void TablePage::sort_by(int column) {
  if (!result_ || column < 0 || column >= list->GetColumnCount()) return;
  const auto c = static_cast<std::size_t>(column);
  const bool by_number = numeric(c);
  // For 3, 10 and 7 in a numeric column, the first click gives 10, 7, 3 and the second 3, 7, 10.
  // Compared as text, "10" would come before "3".
  if (column == sort_column_) {
    sort_descending_ = !sort_descending_;
  } else {
    sort_column_ = column;
    sort_descending_ = by_number;  // the highest first; text from A
  }
  const auto& rows = result_->made.table.rows;
  const auto number = [&](std::size_t r) {
    // A cell that does not parse, possible in a flagged column, sorts as zero.
    double value = 0;
    const std::string& cell = rows[r][c];
    std::from_chars(cell.data(), cell.data() + cell.size(), value);
    return value;
  };
  // Ties keep the command's order.
  std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
    if (by_number) {
      const double x = number(a), y = number(b);
      return sort_descending_ ? x > y : x < y;
    }
    return sort_descending_ ? rows[a][c] > rows[b][c] : rows[a][c] < rows[b][c];
  });
  list->Refresh();
}

std::vector<std::string> TablePage::shown_row(long row) const {
  if (!result_ || row < 0 || static_cast<std::size_t>(row) >= order_.size()) return {};
  return result_->made.table.rows[order_[static_cast<std::size_t>(row)]];
}

std::vector<std::string> TablePage::header() const {
  return result_ ? result_->made.table.header : std::vector<std::string>();
}

void TablePage::save_click() {
  guarded(to_status, [&] {
    // Saving waits until no run is going on, even though the earlier result is still shown.
    if (!result_ || running()) return;
    const std::optional<std::string> path = ask_save_path(save_name_);
    if (!path) return;
    // What the list shows: its rows, in its order.
    const sorvika::Table table = sorvika::rows_in_order(result_->made.table, order_);
    const std::size_t cut =
        sorvika::save_table(table, sorvika::path_from_utf8(*path), result_->made.inputs);
    std::string text = "Saved " + with_commas(table.rows.size()) +
                       (table.rows.size() == 1 ? " row to " : " rows to ") +
                       sorvika::in_quotes(*path) + ".";
    if (cut > 0) text.append(" ").append(sorvika::cut_cells_note(cut));
    show_status(text);
  });
}

std::string text_of(const wxTextCtrl* field) { return field->GetValue().utf8_string(); }

std::uint64_t at_least_one(const wxSpinCtrl* field) {
  // The clamp comes before the cast, because a negative value cast to unsigned would become huge;
  // 0 and -3 both give 1.
  return static_cast<std::uint64_t>(std::max(field->GetValue(), 1));
}
