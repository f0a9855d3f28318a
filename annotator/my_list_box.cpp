#include "my_list_box.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include <algorithm>

#include "screen.h"

wxBEGIN_EVENT_TABLE(MyListBox, wxVListBox)
  EVT_SYS_COLOUR_CHANGED(MyListBox::OnSysColourChanged)
wxEND_EVENT_TABLE()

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
  dc.DrawLabel(wxString::FromUTF8(_getItemText(n)), rect,
               wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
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
