// A virtual, owner-drawn, single-selection list of file names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/vlbox.h>

// `name` (UTF-8) as a row `width` pixels wide shows it, `width_of` telling
// a text's width: whole when it fits; otherwise its beginning, "…" and its
// end from "_TAG" (else from the extension) on, so that a_TAG.txt and
// a_TAG.csv stay told apart; with no room for that, "…" and as much of
// the end as fits.
std::string fit_name(std::string_view name, int width,
                     const std::function<int(const std::string&)>& width_of);

class MyListBox : public wxVListBox {
 public:
  using wxVListBox::wxVListBox;

  // Replaces the names; neither changes the row count nor repaints.
  void SetListData(const std::vector<std::string>& listdata);
  // The UTF-8 name at `item` ("" past the end).
  std::string _getItemText(size_t item) const;

  // A list's look, asked of the system once. On GTK, wx reads it from a GTK
  // widget made for each asking, and every repaint asks for the font and
  // the colours, for each row: during a run, that was half the GUI's work.
  wxVisualAttributes GetDefaultAttributes() const override;

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;

 private:
  void OnSysColourChanged(wxSysColourChangedEvent& event);
  void OnFocusChanged(wxFocusEvent& event);

  std::vector<std::string> listdata;
  mutable wxCoord text_height = 0;  // smallfont's line, measured once
  mutable std::optional<wxVisualAttributes> look;

  wxDECLARE_EVENT_TABLE();
};
