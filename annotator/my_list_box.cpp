#include "my_list_box.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include "screen.h"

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

wxCoord MyListBox::OnMeasureItem(size_t) const { return truncated(h, 0.028); }
