#include "my_list_box.h"

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/pen.h>
#include <wx/settings.h>

#include <algorithm>

#include "screen.h"

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Where each character of UTF-8 `text` starts, and its end.
std::vector<std::size_t> character_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

// The largest index of `starts` for which `fits` holds (fits is monotone:
// true up to some index); 0 when none does beyond the first.
template <typename Fits>
std::size_t last_fitting(std::size_t count, Fits&& fits) {
  std::size_t low = 0, high = count;  // fits(low) assumed
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (fits(mid)) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

}  // namespace

std::string fit_name(std::string_view name, int width,
                     const std::function<int(const std::string&)>& width_of) {
  const std::string whole(name);
  if (width_of(whole) <= width) return whole;
  std::size_t tail_at = name.rfind("_TAG");
  if (tail_at == std::string_view::npos) tail_at = name.rfind('.');
  if (tail_at == std::string_view::npos || tail_at == 0) tail_at = name.size();
  const std::string tail(name.substr(tail_at));
  const std::string ellipsis(kEllipsis);
  if (!tail.empty() && width_of(ellipsis + tail) <= width) {
    // As much of the beginning as fits before "…" and the tail.
    const std::vector<std::size_t> starts = character_starts(name.substr(0, tail_at));
    const std::size_t n = last_fitting(starts.size() - 1, [&](std::size_t k) {
      return width_of(whole.substr(0, starts[k]) + ellipsis + tail) <= width;
    });
    return whole.substr(0, starts[n]) + ellipsis + tail;
  }
  // As much of the end as fits after "…".
  const std::vector<std::size_t> starts = character_starts(name);
  const std::size_t last = starts.size() - 1;
  const std::size_t n = last_fitting(last, [&](std::size_t k) {
    return width_of(ellipsis + whole.substr(starts[last - k])) <= width;
  });
  return ellipsis + whole.substr(starts[last - n]);
}

wxBEGIN_EVENT_TABLE(MyListBox, wxVListBox)
  EVT_SYS_COLOUR_CHANGED(MyListBox::OnSysColourChanged)
  EVT_SET_FOCUS(MyListBox::OnFocusChanged)
  EVT_KILL_FOCUS(MyListBox::OnFocusChanged)
wxEND_EVENT_TABLE()

void MyListBox::OnFocusChanged(wxFocusEvent& event) {
  Refresh();  // the focus mark comes or goes
  event.Skip();
}

wxVisualAttributes MyListBox::GetDefaultAttributes() const {
  if (!look) look = wxVListBox::GetDefaultAttributes();
  return *look;
}

void MyListBox::OnSysColourChanged(wxSysColourChangedEvent& event) {
  look.reset();  // a new theme: ask again
  event.Skip();
}

void MyListBox::SetListData(const std::vector<std::string>& data) {
  listdata = data;
}

std::string MyListBox::_getItemText(size_t item) const {
  return item < listdata.size() ? listdata[item] : std::string();
}

void MyListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  const wxColour colour =
      static_cast<int>(n) == GetSelection()
          ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
          : GetForegroundColour();
  dc.SetFont(smallfont);
  dc.SetTextForeground(colour);
  // A name too long for the row keeps its end in sight.
  const std::string shown =
      fit_name(_getItemText(n), rect.width, [&](const std::string& text) {
        return dc.GetTextExtent(wxString::FromUTF8(text)).x;
      });
  dc.DrawLabel(wxString::FromUTF8(shown), rect,
               wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
  if (HasFocus() && IsCurrent(n)) {
    // The keyboard's row, in the row's text colour: seen on the selection's
    // blue and on the list's background alike.
    dc.SetPen(wxPen(colour, 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(rect).Deflate(1));
  }
}

wxCoord MyListBox::OnMeasureItem(size_t) const {
  // The screen's share of its height, unless the font needs more: at 150 %
  // the points of smallfont grow with the dots per inch and the rows would
  // cut the letters' descenders off.
  if (text_height == 0) {
    int width = 0;
    GetTextExtent(wxString::FromUTF8("Agjy猫"), &width, &text_height, nullptr, nullptr, &smallfont);
  }
  return std::max<wxCoord>(truncated(h, 0.028), text_height);
}
