// The window during a run: it stays responsive, Stop and closing end the
// run with whole outputs only, and the controls come back. Driven through
// real clicks in the X server.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fs/paths.h"
#include "run/tag_run.h"
#include "test_support.h"
#include "window_fixture.h"
#include "work_gate.h"

namespace {

using test::kBom;
using test::files_in;
using test::read_bytes;
using test::WindowTest;

// How long a wait goes on before it gives up: a guard against hanging,
// not a bound. On a loaded machine anything may take a while; what is
// checked is what happened and in which order (how soon is timed by
// scripts/bench).
constexpr double kGiveUp = 120;

// The writing of input `task` from its block `from` on; the workers analyse
// ahead of it as far as they may, then wait too.
test::WorkGate::Held blocks_of(std::size_t task, std::size_t from) {
  return [=](sorvika::WorkStep step, std::size_t t, std::size_t block) {
    return step == sorvika::WorkStep::write && t == task && block >= from;
  };
}

// Real Japanese, repeated: many blocks, so that a run held in it has
// tagged some of it.
std::string big_text(std::size_t bytes) {
  const std::string lines =
      "吾輩は猫である。名前はまだ無い。\n"
      "どこで生れたかとんと見当がつかぬ。\n"
      "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。\n";
  std::string text;
  text.reserve(bytes + lines.size());
  while (text.size() < bytes) text += lines;
  return text;
}

class RunWindowTest : public WindowTest {
 protected:
  // a.txt (small, tagged first) and big.txt, whose old output is "OLD".
  // The run is held before big.txt's third block is written, until the
  // gate opens or the run stops.
  void choose_small_and_big() {
    choose(std::vector<std::string>{dir.write("a.txt", "猫").string(),
                                    dir.write("big.txt", big_text(4 << 20)).string()});
    dir.write("big_TAG.txt", "OLD");
    page->set_work_hold(gate.hook());
  }
  // Clicks OK and waits until the big file is being tagged, and held.
  void start_and_reach_big_file() {
    click_button(page->tag_button);
    ASSERT_TRUE(pump_until([&] { return page->running(); }, kGiveUp))
        << "the click on OK did not start a run";
    ASSERT_TRUE(pump_until([&] { return gate.held(); }, kGiveUp))
        << "the run never reached big.txt";
    ASSERT_TRUE(pump_until(
        [&] { return status().find("big.txt......") != std::string::npos; },
        kGiveUp))
        << status();
  }
  void expect_big_output_untouched() {
    EXPECT_EQ(read_bytes(dir / "big_TAG.txt"), "OLD");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{
                                 "a.txt", "a_TAG.txt", "big.txt", "big_TAG.txt"}));
  }
  test::TempDir dir;
  test::WorkGate gate{blocks_of(1, 2)};
};

TEST_F(RunWindowTest, OkBecomesStopAndStopEndsTheRunWithWholeOutputsOnly) {
  choose_small_and_big();
  page->type->SetSelection(1);  // 标注1
  start_and_reach_big_file();
  EXPECT_EQ(page->tag_button->GetLabel(), "Stop");
  EXPECT_FALSE(page->openfiles->IsEnabled());
  EXPECT_FALSE(page->type->IsEnabled());

  // Stop ends the run inside the big file: its old output stays, which a
  // run left to finish would have replaced.
  click_button(page->tag_button);
  ASSERT_TRUE(pump_until([&] { return !page->running(); }, kGiveUp));
  pump(3);
  EXPECT_EQ(status(), "Tagging stopped: 1 of 2 outputs written.");
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), kBom + "猫_名詞\r\n");
  expect_big_output_untouched();
  EXPECT_EQ(names(page->target), (std::vector<std::string>{"a_TAG.txt"}));
  EXPECT_EQ(page->tag_button->GetLabel(), "OK");
  EXPECT_TRUE(page->tag_button->IsEnabled());
  EXPECT_TRUE(page->openfiles->IsEnabled());
  EXPECT_TRUE(page->type->IsEnabled());
  EXPECT_TRUE(reported.empty());
}

// The bar is counted in bytes, so it moves within one big file; it is
// hidden at rest, and the row is laid out as without it.
TEST_F(RunWindowTest, ProgressBarMovesWithinABigFileAndIsHiddenAfter) {
  const wxRect status_at_rest = page->info->GetRect();
  EXPECT_FALSE(page->progress_bar->IsShown());
  choose_small_and_big();
  start_and_reach_big_file();
  EXPECT_TRUE(page->progress_bar->IsShown());
  // Two of big.txt's blocks are tagged; then two more.
  int first = 0;
  ASSERT_TRUE(pump_until([&] { return (first = page->progress_bar->GetValue()) > 0; }, kGiveUp));
  EXPECT_LT(first, Annotator::kProgressRange);
  gate.hold(blocks_of(1, 4));
  EXPECT_TRUE(pump_until([&] { return page->progress_bar->GetValue() > first; }, kGiveUp))
      << "the bar stayed at " << first;
  EXPECT_LT(page->progress_bar->GetValue(), Annotator::kProgressRange);
  EXPECT_TRUE(page->running());

  click_button(page->tag_button);
  ASSERT_TRUE(pump_until([&] { return !page->running(); }, kGiveUp));
  pump(3);
  EXPECT_FALSE(page->progress_bar->IsShown());
  EXPECT_EQ(page->info->GetRect(), status_at_rest);
  expect_big_output_untouched();

  // A run that completes hides it as well.
  choose(std::vector<std::string>{(dir / "a.txt").string()});
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_FALSE(page->progress_bar->IsShown());
}

// Before a run the window reads every input to tell what it is in. Stop
// reaches that look between inputs rather than waiting for all of them:
// here the look is held at the fourth of 32 inputs when Stop is clicked.
TEST_F(RunWindowTest, StopDuringTheLookAtTheInputsEndsItBetweenInputs) {
  std::vector<std::string> paths;
  for (int i = 0; i < 32; ++i) {
    std::string name = std::to_string(10 + i);
    name += ".txt";
    paths.push_back(dir.write(name, "猫\n").string());
  }
  choose(paths);
  test::WorkGate look_gate([](sorvika::WorkStep step, std::size_t task, std::size_t) {
    return step == sorvika::WorkStep::look && task == 3;
  });
  page->set_work_hold(look_gate.hook());
  click_button(page->tag_button);
  ASSERT_TRUE(pump_until([&] { return page->running(); }))
      << "the click on OK did not start a run";
  ASSERT_TRUE(pump_until([&] { return look_gate.held(); }, kGiveUp));
  click_button(page->tag_button);
  ASSERT_TRUE(pump_until([&] { return !page->running(); }, kGiveUp));
  pump(3);
  EXPECT_EQ(status(), "Tagging stopped: 0 of 32 outputs written.");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(files_in(dir).size(), 32u);  // no output begun
  EXPECT_EQ(page->tag_button->GetLabel(), "OK");
  EXPECT_TRUE(page->openfiles->IsEnabled());
}

TEST_F(RunWindowTest, TheWindowLaysOutAndAnswersDuringABigFile) {
  choose_small_and_big();
  start_and_reach_big_file();
  // The GUI thread is free: a resize is laid out, and a queued call runs,
  // while the run goes on, each seen before the run ends (the benchmark
  // times how soon).
  const wxSize before = frame->tab1->GetSize();
  frame->SetSize(frame->GetSize() - wxSize(200, 100));
  bool answered = false, answered_during_run = false;
  page->CallAfter([&] {
    answered = true;
    answered_during_run = page->running();
  });
  bool laid_out = false, laid_out_during_run = false;
  EXPECT_TRUE(pump_until(
      [&] {
        if (!laid_out && frame->tab1->GetSize() != before) {
          laid_out = true;
          laid_out_during_run = page->running();
        }
        return answered && laid_out;
      },
      kGiveUp));
  EXPECT_TRUE(answered_during_run);
  EXPECT_TRUE(laid_out_during_run);
  EXPECT_TRUE(page->running());

  click_button(page->tag_button);
  ASSERT_TRUE(pump_until([&] { return !page->running(); }, kGiveUp));
  expect_big_output_untouched();
}

TEST_F(RunWindowTest, ClosingTheWindowStopsTheRunAndLeavesNoPartialOutput) {
  choose_small_and_big();
  start_and_reach_big_file();
  bool gone = false;
  frame->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == frame) gone = true;
    e.Skip();
  });
  frame->Close();  // what the window manager's close button sends
  // The GUI thread did not wait for the run: the window is gone from the
  // screen at once, and closes for good once the run has rolled back,
  // inside the big file (a run left to finish would replace its output).
  EXPECT_FALSE(frame->IsShown());
  EXPECT_FALSE(gone);
  EXPECT_TRUE(pump_until([&] { return gone; }, kGiveUp));
  frame = nullptr;
  expect_big_output_untouched();
}

// Files dropped on the source list are chosen as Files would choose them.
TEST_F(WindowTest, DroppedFilesAreChosenAsTheDialogWould) {
  test::TempDir dir, other;
  const std::vector<std::string> dropped = {
      dir.write("b.txt", "二番目").string(), dir.write("C.TXT", "大文字").string(),
      dir.write("notes.md", "not text").string(), dir.write("a.txt", "一番目").string()};
  auto drop = [&](const std::vector<std::string>& paths) {
    auto* files = new wxString[paths.size()];  // the event owns them
    for (std::size_t i = 0; i < paths.size(); ++i) {
      files[i] = wxString::FromUTF8(paths[i]);
    }
    wxDropFilesEvent event(wxEVT_DROP_FILES, static_cast<int>(paths.size()), files);
    event.SetEventObject(page->source);
    page->source->GetEventHandler()->ProcessEvent(event);
    pump();
  };
  drop(dropped);
  EXPECT_EQ(page->text_dir, dir.utf8());
  EXPECT_EQ(names(page->source),
            (std::vector<std::string>{"C.TXT", "a.txt", "b.txt"}));
  EXPECT_EQ(page->source->GetSelection(), 0);
  EXPECT_EQ(preview(), "大文字\r\n");

  // Two folders, or nothing that is text: refused, nothing changes.
  drop({other.write("x.txt", "x").string(), dir.write("y.txt", "y").string()});
  EXPECT_EQ(status(), "Nothing was chosen: drop files of one folder at a time.");
  drop({dir.write("z.md", "z").string()});
  EXPECT_EQ(status(), "Nothing was chosen: drop .txt files.");
  // A name that is no longer there: nothing is left to choose.
  drop({(dir / "gone.txt").string()});
  EXPECT_EQ(status(), "Nothing was chosen: \"" + (dir / "gone.txt").string() +
                          "\" does not exist.");
  EXPECT_EQ(page->text_dir, dir.utf8());
  EXPECT_EQ(names(page->source),
            (std::vector<std::string>{"C.TXT", "a.txt", "b.txt"}));
  EXPECT_EQ(preview(), "大文字\r\n");
}

// Files handed to the program as it starts (a file manager's "Open with",
// "Send to", a drop on its icon) are chosen as Files would choose them, from
// a folder whose name has Japanese and a space; refusals leave the window
// as it was and say why.
TEST_F(WindowTest, FilesHandedOverAtStartAreChosenAsTheDialogWould) {
  test::TempDir root, other;
  const std::filesystem::path folder = root / "コーパス 1";
  std::filesystem::create_directory(folder);
  auto write = [](const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    return sorvika::path_to_utf8(file);
  };
  const std::vector<std::string> handed = {
      write(folder / "猫 二.txt", "二番目"), write(folder / "notes.md", "not text"),
      write(folder / "犬.Txt", "一番目"), write(folder / "猫 一.TXT", "大文字")};
  page->choose_handed_files(handed, Annotator::HandedBy::start);
  pump();
  EXPECT_EQ(page->text_dir, sorvika::path_to_utf8(folder));
  EXPECT_EQ(names(page->source),
            (std::vector<std::string>{"犬.Txt", "猫 一.TXT", "猫 二.txt"}));
  EXPECT_EQ(page->source->GetSelection(), 0);
  EXPECT_EQ(preview(), "一番目\r\n");
  EXPECT_EQ(status(), "");

  const struct {
    std::vector<std::string> paths;
    std::string status;
  } refused[] = {
      {{write(folder / "a.txt", "a"), other.write("b.txt", "b").string()},
       "Nothing was chosen: Sorvika opens files of one folder at a time."},
      {{write(folder / "z.md", "z"), write(folder / "y.csv", "y")},
       "Nothing was chosen: Sorvika opens .txt files."},
  };
  for (const auto& c : refused) {
    page->choose_handed_files(c.paths, Annotator::HandedBy::start);
    pump();
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(page->text_dir, sorvika::path_to_utf8(folder));
    EXPECT_EQ(names(page->source),
              (std::vector<std::string>{"犬.Txt", "猫 一.TXT", "猫 二.txt"}));
    EXPECT_EQ(preview(), "一番目\r\n");
  }
}

// Names handed over relative to the working folder (a terminal's
// `sorvika a.txt`, a launcher passing names as typed) are taken against
// that folder, as the dialog's whole paths are.
TEST_F(WindowTest, FilesHandedOverByRelativeNamesAreFoundInTheWorkingFolder) {
  test::TempDir root;
  std::filesystem::create_directory(root / "x");
  std::filesystem::create_directory(root / "y");
  root.write("x/a.txt", "猫");
  root.write("x/b.txt", "犬");
  root.write("y/c.txt", "鳥");
  const std::string x = sorvika::path_to_utf8(root.path() / "x");
  struct Case {
    const char* cwd;  // in root
    std::vector<std::string> names;
    std::vector<std::string> listed;  // from x; none when refused
  };
  const Case cases[] = {
      {"x", {"a.txt"}, {"a.txt"}},
      {"x", {"b.txt", "a.txt"}, {"a.txt", "b.txt"}},
      {"x", {"./b.txt", "a.txt"}, {"a.txt", "b.txt"}},
      {"y", {"../x/a.txt"}, {"a.txt"}},
      {".", {"x/a.txt", "./x/b.txt"}, {"a.txt", "b.txt"}},
      {"y", {"../x/b.txt", x + "/a.txt"}, {"a.txt", "b.txt"}},
      {"y", {"c.txt", "../x/a.txt"}, {}},
  };
  const std::filesystem::path working = std::filesystem::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + ": " + c.names.front());
    std::filesystem::current_path(root.path() / c.cwd);
    page->info->SetLabelText("");
    page->choose_handed_files(c.names, Annotator::HandedBy::start);
    std::filesystem::current_path(working);
    pump();
    if (c.listed.empty()) {
      EXPECT_EQ(status(),
                "Nothing was chosen: Sorvika opens files of one folder at a time.");
      continue;
    }
    EXPECT_EQ(status(), "");
    EXPECT_EQ(page->text_dir, x);
    EXPECT_EQ(names(page->source), c.listed);
    EXPECT_EQ(preview(), c.listed.front() == "a.txt" ? "猫\r\n" : "犬\r\n");
  }
  // The names stay whole once the working folder is another.
  page->type->SetSelection(1);  // 标注1
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(read_bytes(root / "x/a_TAG.txt"), kBom + "猫_名詞\r\n");
  EXPECT_EQ(read_bytes(root / "x/b_TAG.txt"), kBom + "犬_名詞\r\n");
}

}  // namespace
