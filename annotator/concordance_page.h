// The Concordance page: every match of a pattern of word conditions in the
// files chosen on the working page, as sorvika-find finds them, with its
// words around it: a list sorted by a click on its header, the hits per
// file, a double-click to see the line in the working page's preview, and
// the table saved as the command writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "dispersion_panel.h"
#include "study_page.h"

// Where to save the plot (.svg or .png); nothing when cancelled.
using PlotChooser = std::function<std::optional<std::string>(wxWindow* parent)>;
std::optional<std::string> choose_plot_with_dialog(wxWindow* parent);

class ConcordancePage : public StudyPage {
 public:
  ConcordancePage(wxWindow* parent, Annotator* annotator);

  // The most hits the list holds; the status line says when there are
  // more (a save writes them all).
  static constexpr std::size_t kShownHits = 100000;
  // Lowers that for tests.
  void set_shown_hits(std::size_t most) { shown_most_ = most; }

  // The list's cells as its data has them (Left and File uncut), row by row.
  std::vector<std::string> shown_row(long row) const;
  long shown_rows() const { return static_cast<long>(order_.size()); }
  // Sorts as a click on the header of `column` does.
  void sort_by(int column);
  // Shows row `row`'s line in the working page's preview, as a
  // double-click does.
  void show_in_preview(long row);

  wxTextCtrl* pattern;
  wxSpinCtrl* context;  // words on each side
  wxTextCtrl* tags;     // the tag columns after Right
  StudyList* list;      // File, Line, Left, Match, Right, then the tags
  wxListCtrl* per_file;  // File, Hits
  DispersionPanel* plot;  // every hit's place in its file
  wxButton* save_plot;    // as SVG or PNG
  void set_plot_chooser(PlotChooser chooser) { plot_chooser = std::move(chooser); }
  // Selects the listed hit nearest place `at` (0..1) of file `file`, as a
  // click on the plot does.
  void pick_in_plot(std::size_t file, double at);

  enum Column { file_column, line_column, left_column, match_column, right_column };

 private:
  struct Result;
  void start_click();
  void save_click();
  void save_plot_click();
  PlotChooser plot_chooser = choose_plot_with_dialog;
  void found(bool stopped);
  void show_result();
  std::string cell(std::size_t hit, long column) const;
  // Left as it fits its column: cut at its start, so that the words next
  // to the match stay in view.
  std::string left_fitted(const std::string& left) const;
  // `text` as it fits `column`, its middle cut out.
  std::string middle_fitted(const std::string& text, long column) const;
  void fill_last_column();

  std::shared_ptr<Result> result_;
  std::shared_ptr<Result> pending_;
  std::vector<std::size_t> order_;  // hits in the sorted order
  int sort_column_ = file_column;
  std::size_t shown_most_ = kShownHits;
};
