// Settings never stand in the way of the work: a fresh account's missing
// configuration folder is made when a setting is first saved, and a folder
// that cannot be written costs one status line, never a box.
#include <wx/config.h>
#include <wx/log.h>
#include <wx/notebook.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "collocates_page.h"
#include "concordance_page.h"
#include "counts_page.h"
#include "keywords_page.h"
#include "fs/paths.h"
#include "test_support.h"
#include "window_fixture.h"

namespace {

using test::kBom;
using test::read_bytes;
using test::WindowTest;

// Everything wx would have logged: an error logged here is a box the user
// would have had to close.
class RecordingLog : public wxLog {
 public:
  std::vector<std::string> messages;

 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& text) override {
    messages.push_back(text.utf8_string());
  }
};

class SettingsWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    previous_log = wxLog::SetActiveTarget(&log);
    const char* home = std::getenv("XDG_CONFIG_HOME");
    saved_home = home ? home : "";
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    delete wxConfigBase::Set(nullptr);
    test::set_env("XDG_CONFIG_HOME", saved_home);
    wxLog::SetActiveTarget(previous_log);
  }
  // Starts again as the program does, with settings in `folder`.
  void start_with_settings_in(const std::filesystem::path& folder) {
    frame->Destroy();
    pump();
    delete wxConfigBase::Set(nullptr);  // made again on demand, from there
    test::set_env("XDG_CONFIG_HOME", sorvika::path_to_utf8(folder));
    make_frame();
  }

  RecordingLog log;
  wxLog* previous_log = nullptr;
  std::string saved_home;
  test::TempDir dir;
};

TEST_F(SettingsWindowTest, AMissingFolderIsMadeAndTheRunGoesOnWithoutABox) {
  const std::filesystem::path settings = dir / "fresh" / "config";
  start_with_settings_in(settings);
  const std::string input = dir.write("a.txt", "猫").string();
  page->choose_handed_files({input}, Annotator::HandedBy::start);
  pump();
  page->type->SetSelection(1);  // 标注1
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), kBom + "猫_名詞\r\n");
  EXPECT_TRUE(log.messages.empty()) << log.messages.front();
  EXPECT_TRUE(reported.empty());
  ASSERT_TRUE(std::filesystem::exists(settings / "sorvika.conf"));
  EXPECT_NE(read_bytes(settings / "sorvika.conf").find("LastFolder="), std::string::npos);
}

TEST_F(SettingsWindowTest, AFolderThatCannotBeWrittenCostsOneStatusLine) {
  if (::geteuid() == 0) {
    // Root writes anywhere: a file where the folder should be stops it.
    dir.write("blocked", "");
  } else {
    std::filesystem::create_directory(dir / "blocked");
    ::chmod((dir / "blocked").c_str(), 0555);
  }
  const std::filesystem::path settings = dir / "blocked" / "config";
  start_with_settings_in(settings);
  page->choose_handed_files({dir.write("a.txt", "猫").string()}, Annotator::HandedBy::start);
  pump(5);
  EXPECT_EQ(status(), "Settings could not be saved: \"" +
                          sorvika::path_to_utf8(settings / "sorvika.conf") +
                          "\" cannot be written.");
  page->type->SetSelection(1);
  tag_and_wait();
  EXPECT_EQ(status(), "Tagging complete.");
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), kBom + "猫_名詞\r\n");
  EXPECT_TRUE(log.messages.empty()) << log.messages.front();
  EXPECT_TRUE(reported.empty());
  // Chosen again: the line is not said twice.
  page->choose_handed_files({(dir / "a.txt").string()}, Annotator::HandedBy::start);
  pump(5);
  EXPECT_EQ(status().find("Settings"), std::string::npos) << status();
  ::chmod((dir / "blocked").c_str(), 0755);
}

}  // namespace

namespace {

// The Counts and Concordance pages' fields come back after a restart as
// their last count and search used them.
TEST_F(SettingsWindowTest, ThePagesFieldsComeBackAfterARestart) {
  const std::filesystem::path settings = dir / "config";
  start_with_settings_in(settings);
  page->choose_handed_files({dir.write("a.txt", "猫が好き。\n").string()},
                            Annotator::HandedBy::start);
  pump();
  const auto run = [&](StudyPage* study) {
    frame->notebook->SetSelection(static_cast<std::size_t>(frame->notebook->FindPage(study)));
    pump();
    wxCommandEvent click(wxEVT_BUTTON, study->start_button->GetId());
    click.SetEventObject(study->start_button);
    study->start_button->ProcessWindowEvent(click);
    ASSERT_TRUE(pump_until([&] { return !study->running(); }, 120));
  };
  frame->counts->columns_field->SetValue("surface");
  frame->counts->skip_field->SetValue(wxString::FromUTF8("pos=補助記号*"));
  frame->counts->per_file->SetValue(true);
  frame->counts->statistics->SetValue(true);
  run(frame->counts);
  frame->concordance->pattern->SetValue(wxString::FromUTF8("猫 が"));
  frame->concordance->context->SetValue(3);
  frame->concordance->tags->SetValue("");
  run(frame->concordance);
  frame->collocates->node->SetValue(wxString::FromUTF8("lemma=猫"));
  frame->collocates->window->SetValue("3,1");
  frame->collocates->min_count->SetValue(2);
  run(frame->collocates);
  frame->keywords->reference->SetValue(wxString::FromUTF8(dir.write("ref.txt", "犬\n").string()));
  frame->keywords->columns_field->SetValue("surface");
  run(frame->keywords);
  EXPECT_TRUE(reported.empty()) << reported.front();

  start_with_settings_in(settings);
  EXPECT_EQ(frame->counts->columns_field->GetValue(), "surface");
  EXPECT_EQ(frame->counts->skip_field->GetValue().utf8_string(), "pos=補助記号*");
  EXPECT_TRUE(frame->counts->per_file->GetValue());
  EXPECT_TRUE(frame->counts->statistics->GetValue());
  EXPECT_EQ(frame->concordance->pattern->GetValue().utf8_string(), "猫 が");
  EXPECT_EQ(frame->concordance->context->GetValue(), 3);
  EXPECT_EQ(frame->concordance->tags->GetValue(), "");
  EXPECT_EQ(frame->collocates->node->GetValue().utf8_string(), "lemma=猫");
  EXPECT_EQ(frame->collocates->window->GetValue(), "3,1");
  EXPECT_EQ(frame->collocates->min_count->GetValue(), 2);
  EXPECT_EQ(frame->keywords->reference->GetValue().utf8_string(), (dir / "ref.txt").string());
  EXPECT_EQ(frame->keywords->columns_field->GetValue(), "surface");
  // The working page starts as it always has.
  EXPECT_EQ(page->source->GetItemCount(), 0u);
}

}  // namespace
