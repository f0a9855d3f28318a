// A fresh main window per test, driven through its real controls.
#pragma once

#include <wx/app.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "annotator.h"
#include "my_frame.h"
#include "options_page.h"
#include "screen.h"

namespace test {

// Whether a clicked row's file can be shown: one that cannot leaves the
// highlight on the row shown before.
enum class Row { readable, unreadable };

// Lets the toolkit process what is pending (paints, sizes, input).
void pump(int rounds = 10);
// Pumps until `done` holds or `seconds` pass; a busy machine may take a
// while to deliver simulated input.
bool pump_until(const std::function<bool()>& done, double seconds = 5);

// What the window should measure on the two test screens.
struct ScreenExpectations {
  int w, h, fontsize, smallsize, frame_w, frame_h, frame_x, frame_y, row;
};
const ScreenExpectations* expectations_for(int w, int h);

class WindowTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the main window, as the program's start does, with the seams
  // above answering for its dialogs.
  void make_frame();
  // test::pump and test::pump_until, as the tests' own.
  static void pump(int rounds = 10) { test::pump(rounds); }
  static bool pump_until(const std::function<bool()>& done, double seconds = 5) {
    return test::pump_until(done, seconds);
  }

  void press(wxButton* button);
  // Sends `control` the event a user's pick of `value` sends (a choice's
  // row, a box's tick), once the control shows that value.
  static void send_pick(wxWindow* control, wxEventType type, int value);
  // Clicks `button` with the real mouse, through the X server.
  void click_button(wxButton* button);
  // Presses OK and waits until the run it starts has ended.
  void tag_and_wait();
  // Presses "Files" with the file dialog answering `paths` (or cancelling).
  void choose(std::optional<std::vector<std::string>> paths);
  // Clicks row `row` of `list` with the real mouse, through the X server.
  void click_row(MyListBox* list, int row, Row file = Row::readable);
  // Double-clicks `list` at a point below its rows.
  void double_click_below_rows(MyListBox* list);
  std::vector<std::string> names(const MyListBox* list) const;
  std::string preview() const;
  std::string status() const;

  MyFrame* frame = nullptr;
  Annotator* page = nullptr;
  // What the window would have shown in message boxes.
  std::vector<std::string> reported;
  // The files the window asked about, per question, and its answer: Cancel,
  // or the encodings as shown with `untold_as` for those not told (Cancel
  // without it).
  std::vector<std::vector<FileEncoding>> asked;
  bool read_as_shown = false;
  std::optional<sorvika::Encoding> untold_as;
};

}  // namespace test
