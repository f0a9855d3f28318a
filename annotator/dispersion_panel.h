// The Concordance page's dispersion plot: a strip per file with its name
// and its number of hits, and a tick at each hit's place in the file, as
// sorvika-find --plot draws it. A click on a strip names the file and the
// place, for the page to select the hit there.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <wx/scrolwin.h>

#include "study/concordance.h"

class DispersionPanel : public wxScrolledWindow {
 public:
  explicit DispersionPanel(wxWindow* parent);

  void show(std::optional<sorvika::DispersionPlot> plot);
  const std::optional<sorvika::DispersionPlot>& plot() const { return plot_; }
  // Called with a file's index and a place along it (0..1) when a strip is
  // clicked.
  std::function<void(std::size_t file, double at)> on_pick;

  // The point of a strip at place `at` (0..1), in the panel's coordinates.
  wxPoint point_of(std::size_t file, double at) const;
  // The plot drawn at `width` pixels across: what a PNG holds.
  wxBitmap picture(int width) const;

 private:
  void paint(wxDC& dc, int width) const;
  int strip_height() const;

  std::optional<sorvika::DispersionPlot> plot_;
};
