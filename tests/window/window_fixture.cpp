/*
 * Drives a real MyFrame window for the tests and reads back what it shows. Each test gets a new
 * window built on an emptied configuration, with its error and encoding questions answered by
 * callbacks that record them in the fixture instead of waiting for a user. Input arrives either as
 * events handed straight to a control or as simulated mouse actions at screen positions. Both rely
 * on pumping the event queue afterwards, so that the window has reacted before a test looks at it.
 */
#include "window_fixture.h"

#include <wx/config.h>
#include <wx/time.h>
#include <wx/utils.h>

namespace test {

// Only an exact match of both width and height counts; any other size gives nullptr, which the
// caller must check.
const ScreenExpectations* expectations_for(int w, int h) {
  static const ScreenExpectations table[] = {
      {1920, 1080, 16, 14, 1881, 993, 19, 10, 30},
      {1366, 768, 11, 9, 1338, 706, 13, 7, 21},
  };
  for (const auto& e : table) {
    if (e.w == w && e.h == h) return &e;
  }
  return nullptr;
}

void WindowTest::SetUp() {
  // Every test starts as a first start does: nothing remembered.
  if (wxConfigBase* config = wxConfigBase::Get()) {
    config->DeleteAll();
    config->Flush();
  }
  make_frame();
}

void WindowTest::make_frame() {
  frame = new MyFrame();
  page = frame->tab1;
  page->set_error_reporter(
      [this](wxWindow*, const std::string& message) { reported.push_back(message); });
  frame->options->set_error_reporter(
      [this](wxWindow*, const std::string& message) { reported.push_back(message); });
  page->set_encoding_asker(
      [this](wxWindow*, const std::vector<FileEncoding>& files) -> EncodingAnswer {
        asked.push_back(files);
        if (!read_as_shown) return std::nullopt;
        std::vector<sorvika::Encoding> answer;
        for (const auto& f : files) {
          // One file without an encoding, while untold_as is unset, cancels the whole answer,
          // including encodings already gathered. Otherwise the answer has one entry per file, in
          // the order asked.
          if (!f.encoding && !untold_as) return std::nullopt;
          answer.push_back(f.encoding ? *f.encoding : *untold_as);
        }
        return answer;
      });
  pump();
}

void WindowTest::TearDown() {
  // Destroying a top-level window is deferred, so the pump that follows lets the deletion happen
  // before the next test.
  if (frame != nullptr) frame->Destroy();
  pump();
}

void pump(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxYield();
    wxMilliSleep(5);
  }
}

// The condition is tested before the clock, so one that already holds succeeds without pumping. A
// handler that blocks can overrun the deadline, which is checked only between rounds.
bool pump_until(const std::function<bool()>& done, double seconds) {
  const wxLongLong deadline =
      wxGetLocalTimeMillis() + static_cast<long>(seconds * 1000);
  while (!done()) {
    if (wxGetLocalTimeMillis() > deadline) return false;
    pump(1);
  }
  return true;
}

void WindowTest::press(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
  pump(2);
}

void WindowTest::send_pick(wxWindow* control, wxEventType type, int value) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  event.SetInt(value);
  control->ProcessWindowEvent(event);
}

void WindowTest::click_button(wxButton* button) {
  const wxRect rect = button->GetScreenRect();
  wxUIActionSimulator sim;
  sim.MouseMove(rect.GetPosition() + wxSize(rect.width / 2, rect.height / 2));
  pump(3);
  sim.MouseClick();
  pump(3);
}

void WindowTest::tag_and_wait() {
  press(page->tag_button);
  EXPECT_TRUE(pump_until([&] { return !page->running(); }, 120))
      << "the run did not end";
  pump(3);
}

void WindowTest::choose(std::optional<std::vector<std::string>> paths) {
  // The paths are captured by value because the chooser stays installed after this call returns.
  page->set_file_chooser([paths](wxWindow*) { return paths; });
  press(page->openfiles);
}

void WindowTest::click_row(MyListBox* list, int row, Row file) {
  const wxRect rect = list->GetItemRect(row);
  ASSERT_FALSE(rect.IsEmpty()) << "row " << row << " is not shown";
  wxUIActionSimulator sim;
  sim.MouseMove(list->ClientToScreen(
      wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
  pump(3);
  const std::string before = status();
  sim.MouseClick();
  // An unreadable row is recognised by a changed status line, so the click must produce a text
  // different from the one before.
  if (file == Row::unreadable) {
    EXPECT_TRUE(pump_until([&] { return status() != before; }))
        << "the click on row " << row << " did not arrive";
    pump(3);
    return;
  }
  EXPECT_TRUE(pump_until([&] { return list->GetSelection() == row; }))
      << "the click on row " << row << " did not arrive";
  pump(3);
}

void WindowTest::double_click_below_rows(MyListBox* list) {
  const wxSize size = list->GetClientSize();
  wxUIActionSimulator sim;
  sim.MouseMove(list->ClientToScreen(wxPoint(size.x / 2, size.y - 5)));
  pump(3);
  sim.MouseDblClick();
  pump();
}

std::vector<std::string> WindowTest::names(const MyListBox* list) const {
  std::vector<std::string> result;
  for (size_t i = 0; i < list->GetItemCount(); ++i) {
    result.push_back(list->_getItemText(i));
  }
  return result;
}

std::string WindowTest::preview() const {
  return page->prompt->GetValue().utf8_string();
}

std::string WindowTest::status() const {
  return page->info->GetLabelText().utf8_string();
}

}  // namespace test
