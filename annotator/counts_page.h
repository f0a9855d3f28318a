// The Counts page: how often each value of the chosen columns occurs in
// the files chosen on the working page, in all and per file, as
// sorvika-count counts it; a list sorted by a click on its header and
// narrowed by a filter, and saved as the command writes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "study_page.h"

class CountsPage : public StudyPage {
 public:
  CountsPage(wxWindow* parent, Annotator* annotator);

  // The list's cells as shown, row by row (for tests and the screenshot).
  std::vector<std::string> shown_row(long row) const;
  long shown_rows() const { return static_cast<long>(shown_.size()); }
  // Sorts as a click on the header of `column` does.
  void sort_by(int column);

  wxTextCtrl* columns_field;  // as sorvika-count's --columns
  wxTextCtrl* skip_field;     // conditions, each as one --skip
  wxCheckBox* per_file;       // a count column for each file
  wxCheckBox* statistics;     // per_million, range and dp, as --stats
  wxTextCtrl* filter;         // rows whose values hold this text
  StudyList* list;

 private:
  struct Result;
  void start_click();
  void save_click();
  void counted(bool stopped);
  void show_result();
  void apply_filter();
  std::string cell(std::size_t row, long column) const;
  // What the list's column `column` shows: count, a value, a statistic or
  // a file's count, with its index among those.
  enum class Shown { count, value, statistic, file };
  std::pair<Shown, std::size_t> shown_column(long column) const;

  std::shared_ptr<Result> result_;   // the latest complete count
  std::shared_ptr<Result> pending_;  // the count under way
  std::vector<std::size_t> order_;   // rows in the sorted order
  std::vector<std::size_t> shown_;   // those the filter lets through
  int sort_column_ = 0;
  bool sort_descending_ = true;
};
