// What the Collocates and Keywords pages share beyond a study page's work:
// a result that is a table as its command writes it, shown in a list that a
// click on a header sorts (numbers highest first, text from A), and saved
// as the list shows it, in CSV or as a workbook.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "study_page.h"
#include "write/table_file.h"

class TablePage : public StudyPage {
 public:
  // The list's cells, row by row, as the table has them.
  std::vector<std::string> shown_row(long row) const;
  long shown_rows() const { return static_cast<long>(order_.size()); }
  std::vector<std::string> header() const;
  // Sorts as a click on the header of `column` does.
  void sort_by(int column);

  StudyList* list;

 protected:
  // What the page's work made on the worker.
  struct Made {
    sorvika::Table table;
    std::vector<std::filesystem::path> inputs;  // what a save may not replace
    std::string status;                         // said once it is shown
  };
  using Maker =
      std::function<Made(const StudyInputs& inputs, std::stop_token stop,
                         sorvika::RunProgress& progress)>;

  TablePage(wxWindow* parent, Annotator* annotator, const wxString& start_label,
            std::string save_name, std::string working);
  // The page: its fields in the top row with Start, then the list with
  // Save below it.
  void lay_out(const std::vector<wxWindow*>& fields);
  // Start, or Stop while working: runs `make` over the working page's
  // files.
  void start_making(Maker make);
  // Return in these fields starts the work.
  void start_on_enter(const std::vector<wxTextCtrl*>& fields);

 private:
  struct Result;
  void made(bool stopped);
  void save_click();
  bool numeric(std::size_t column) const;

  std::string save_name_;  // suggested to the save dialog
  std::string working_;    // the status while working, before "N files"
  std::shared_ptr<Result> result_;
  std::shared_ptr<Result> pending_;
  std::vector<std::size_t> order_;  // rows in the sorted order
  int sort_column_ = -1;
  bool sort_descending_ = true;
};

// A whole number from a spin field's text, at least 1.
std::uint64_t at_least_one(const wxSpinCtrl* field);
// A text field's value, as UTF-8.
std::string text_of(const wxTextCtrl* field);
