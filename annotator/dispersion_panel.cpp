/*
 * Draws a strip for each file with a tick per hit, and turns a click back into a file and a place
 * along it. The screen and picture() share paint(), while parts_of() gives drawing, clicks and
 * point_of() the same horizontal layout. show() replaces the plot and fits the scroll range to its
 * number of files.
 */
#include "dispersion_panel.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

namespace {

// The strip's parts, as parts of the width: the name, the strip, the count.
constexpr double kName = 0.28, kCount = 0.10;

struct Parts {
  int left, width;  // of the strip itself
};

// At width 1000 the strip starts at 280 and is 1000 - 280 - 100 = 620 wide. The minimum of 10
// keeps the click handler from dividing by zero in a very narrow window.
Parts parts_of(int width) {
  const int left = static_cast<int>(width * kName);
  return {left, std::max(width - left - static_cast<int>(width * kCount), 10)};
}

std::string base_name_of(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DispersionPanel::DispersionPanel(wxWindow* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxVSCROLL | wxBORDER_SUNKEN) {
  // wxAutoBufferedPaintDC requires this style, and it has to be set before the first paint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetToolTip("Where each file's hits fall; click a tick to select its hit");
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // Moves the origin by the scroll position, so paint() can place strip i at i times the height.
    DoPrepareDC(dc);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.Clear();
    paint(dc, GetClientSize().x);
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    // The layout is a share of the width, so a new size moves everything, not just the newly
    // exposed part.
    Refresh();
  });
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
    event.Skip();
    if (!plot_ || !on_pick) return;
    const wxPoint at = CalcUnscrolledPosition(event.GetPosition());
    const int row = at.y / strip_height();
    const Parts p = parts_of(GetClientSize().x);
    if (row < 0 || static_cast<std::size_t>(row) >= plot_->files().size()) return;
    // Clicks up to 4 pixels outside still count and are clamped to 0 or 1, so ticks at the ends
    // are easy to hit. At width 1000, x = 590 gives (590 - 280) / 620 = 0.5.
    if (at.x < p.left - 4 || at.x > p.left + p.width + 4) return;
    const double place = std::clamp(static_cast<double>(at.x - p.left) / p.width, 0.0, 1.0);
    on_pick(static_cast<std::size_t>(row), place);
  });
}

int DispersionPanel::strip_height() const { return FromDIP(26); }

void DispersionPanel::show(std::optional<sorvika::DispersionPlot> plot) {
  plot_ = std::move(plot);
  const int rows = plot_ ? static_cast<int>(plot_->files().size()) : 0;
  SetVirtualSize(-1, rows * strip_height());
  // One scroll step is one strip.
  SetScrollRate(0, strip_height());
  Refresh();
}

wxPoint DispersionPanel::point_of(std::size_t file, double at) const {
  const Parts p = parts_of(GetClientSize().x);
  const wxPoint unscrolled(p.left + static_cast<int>(at * p.width),
                           static_cast<int>(file) * strip_height() + strip_height() / 2);
  return CalcScrolledPosition(unscrolled);
}

void DispersionPanel::paint(wxDC& dc, int width) const {
  if (!plot_) return;
  const Parts p = parts_of(width);
  const int h = strip_height();
  dc.SetFont(GetFont());
  const auto& files = plot_->files();
  const auto& strips = plot_->strips();
  for (std::size_t i = 0; i < files.size() && i < strips.size(); ++i) {
    const int y = static_cast<int>(i) * h;
    const wxString name = wxString::FromUTF8(base_name_of(files[i]));
    const int text_y = y + (h - dc.GetCharHeight()) / 2;
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    dc.DrawText(wxControl::Ellipsize(name, dc, wxELLIPSIZE_MIDDLE, p.left - 8), 4, text_y);
    dc.SetPen(wxPen(wxColour(0x99, 0x99, 0x99)));
    dc.SetBrush(wxBrush(wxColour(0xF4, 0xF4, 0xF4)));
    dc.DrawRectangle(p.left, y + 3, p.width, h - 6);
    dc.SetPen(wxPen(wxColour(0xCC, 0x00, 0x00)));
    for (const std::uint32_t place : strips[i].ticks) {
      // Scaling to width - 1 puts a tick at kPlaces on the strip's last pixel, not one past it.
      const int x = p.left + static_cast<int>(static_cast<double>(place) * (p.width - 1) /
                                              sorvika::DispersionPlot::kPlaces);
      dc.DrawLine(x, y + 4, x, y + h - 4);
    }
    dc.DrawText(std::to_string(strips[i].hits), p.left + p.width + 6, text_y);
  }
}

wxBitmap DispersionPanel::picture(int width) const {
  const int rows = plot_ ? static_cast<int>(plot_->files().size()) : 0;
  // At least one pixel high, since a bitmap without height is not valid when there is no plot.
  wxBitmap bitmap(width, std::max(rows * strip_height(), 1), 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  paint(dc, width);
  // The bitmap must be released from the DC before others use it.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}
