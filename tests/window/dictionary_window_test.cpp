// The dictionary on the Options page: the dictionaries found and folders
// added, refusals that leave the list as it was, the choice reaching the
// run and the Columns page, and the choices kept for the next start.
#include <wx/choice.h>

#include <algorithm>
#include <filesystem>

#include "about.h"
#include "columns_page.h"
#include "dict/source_dictionary.h"
#include "fs/paths.h"
#include "remembered.h"
#include "tag/engine_choice.h"
#include "test_support.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;
using test::kBom;
using test::read_bytes;
using test::WindowTest;

class DictionaryWindowTest : public WindowTest {
 protected:
  OptionsPage* options() const { return frame->options; }
  ColumnsPage* columns() const { return frame->columns; }

  // The chooser's row of `folder`, or -1.
  int row_of(const fs::path& folder) const {
    const auto& found = options()->dictionaries();
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (found[i].description.folder == folder) return static_cast<int>(i);
    }
    return -1;
  }

  // Chooses row `row` as a pick in the drop-down does.
  void choose_row(int row) {
    wxChoice* choice = options()->dictionary_choice;
    choice->SetSelection(row);
    send_pick(choice, wxEVT_CHOICE, row);
    pump(2);
  }

  // Presses "Add folder..." with the dialog answering `folder`.
  void add_folder(const fs::path& folder) {
    options()->set_folder_chooser(
        [folder](wxWindow*) { return std::optional(sorvika::path_to_utf8(folder)); });
    press(options()->dictionary_add);
  }

  std::vector<std::string> chooser_items() const {
    std::vector<std::string> items;
    for (const auto& s : options()->dictionary_choice->GetStrings()) {
      items.push_back(s.utf8_string());
    }
    return items;
  }

  // The Columns page's names as listed, each with its gloss.
  std::vector<std::string> listed_columns() const {
    std::vector<std::string> shown;
    for (const auto& s : columns()->columns->GetStrings()) shown.push_back(s.utf8_string());
    return shown;
  }
  bool lists(const std::string& shown) const {
    const auto all = listed_columns();
    return std::find(all.begin(), all.end(), shown) != all.end();
  }
  bool lists_name(const std::string& name) const {
    const auto all = listed_columns();
    return std::any_of(all.begin(), all.end(), [&](const std::string& s) {
      return s == name || s.starts_with(name + "  ");
    });
  }

  void pick_preset(const std::string& label) {
    const auto& presets = columns()->preset_list();
    for (std::size_t i = 0; i < presets.size(); ++i) {
      if (presets[i].label != label) continue;
      const int at = static_cast<int>(i + 1);
      columns()->presets->SetSelection(at);
      send_pick(columns()->presets, wxEVT_CHOICE, at);
      ASSERT_TRUE(pump_until([&] { return !columns()->sample_pending(); }, 30));
      return;
    }
    FAIL() << "no preset " << label;
  }

  void use_layout(bool on) {
    columns()->use_layout->SetValue(on);
    send_pick(columns()->use_layout, wxEVT_CHECKBOX, on ? 1 : 0);
  }

  void choose_words(const fs::path& file) {
    options()->set_words_chooser(
        [file](wxWindow*) { return std::optional(sorvika::path_to_utf8(file)); });
    press(options()->words_button);
    ASSERT_TRUE(pump_until([&] { return !options()->reading_words(); }, 10));
    pump(2);
  }

  // The window closed and the program started again.
  void restart() {
    frame->Destroy();
    pump();
    make_frame();
    ASSERT_TRUE(pump_until([&] { return !options()->reading_words(); }, 10));
    pump(2);
  }

  // What sorvika-tag writes for `text` with `arguments`, into `output`.
  std::string command_bytes(const std::string& text, const std::string& arguments,
                            const std::string& output) {
    test::TempDir copy;
    copy.write("a.txt", text);
    EXPECT_EQ(test::run_command(test::shell_quote(SORVIKA_TAG_EXE) + " " + arguments + " " +
                                test::shell_quote(copy.utf8() + "/a.txt") + " > " +
                                test::shell_quote(copy.utf8() + "/out") + " 2>&1"),
              0)
        << read_bytes(copy / "out");
    return read_bytes(copy / output);
  }

  test::TempDir dir;
  const test::ScopedCacheHome cache{dir.utf8() + "/cache"};
};

const char* const kText = "ゾルヴィカの猫が好きだった。\n\n東京へ行きます";

TEST_F(DictionaryWindowTest, IpadicOrJumandicChosenReachesTheRunAndTheColumns) {
  struct Case {
    const char* folder;
    const char* name;
    std::vector<std::string> glossed;  // as the Columns page lists them
    const char* usual_table;           // the preset of the usual fields
  };
  const Case cases[] = {
      {"/var/lib/mecab/dic/ipadic-utf8", "IPADIC 2.7.0",
       {"lemma  原形", "kana  読み", "pron  発音", "pos2  品詞細分類1", "pos  品詞 (pos1-pos4)"},
       "line,surface,lemma,pos,cType,cForm,pron"},
      {"/var/lib/mecab/dic/juman-utf8", "JUMANDIC 7.0",
       {"lemma  原形", "kana  読み", "info  意味情報", "pos  品詞 (pos1-pos2)"},
       "line,surface,lemma,pos,cType,cForm"},
  };
  const fs::path input = dir.write("a.txt", kText);
  const fs::path words = dir.write("words.csv", "ゾルヴィカ,東京,ゾルヴィカ\n");
  choose(std::vector<std::string>{input.string()});
  page->type->SetSelection(4);  // 标注4
  tag_and_wait();
  const std::string with_unidic = read_bytes(dir / "a_TAG.txt");
  ASSERT_TRUE(lists("lemma  語彙素"));
  const auto options_tab = [&] {
    return frame->notebook->GetPageText(static_cast<std::size_t>(frame->notebook->FindPage(options())))
        .utf8_string();
  };
  EXPECT_EQ(options_tab(), "Options");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const int row = row_of(c.folder);
    ASSERT_GT(row, 0) << "not listed; scripts/setup installs it";
    EXPECT_NE(chooser_items()[static_cast<std::size_t>(row)].find(std::string(c.name) + " "),
              std::string::npos);
    choose_row(row);
    EXPECT_EQ(page->dictionary(), c.folder);
    EXPECT_EQ(options()->dictionary_note->GetLabel().utf8_string(),
              std::string(c.name) + " in " + c.folder);
    EXPECT_EQ(status(), "Options in effect: the dictionary " + std::string(c.name) + ".");
    // Whatever page is open, the tab says a choice of it is in effect.
    EXPECT_EQ(options_tab(), "Options \u2022");
    EXPECT_NE(frame->tab2->info->GetLabel().utf8_string().find(
                  "Dictionary in use: " + std::string(c.name) + ", in " + c.folder + ","),
              std::string::npos);

    // Names and glosses in the dictionary's own sense; no preset names a
    // field it lacks.
    for (const auto& shown : c.glossed) EXPECT_TRUE(lists(shown)) << shown;
    EXPECT_FALSE(lists_name("goshu"));
    EXPECT_FALSE(lists_name("lForm"));
    for (const auto& preset : columns()->preset_list()) {
      for (const auto& name : preset.names) {
        EXPECT_TRUE(lists_name(name)) << preset.label << ": " << name;
      }
    }

    // The mode writes the dictionary's fields, as the command does with
    // it, and the status names the dictionary.
    tag_and_wait();
    EXPECT_EQ(status(), "Tagging complete. " + std::string(c.name) + ".");
    const std::string tagged = read_bytes(dir / "a_TAG.txt");
    EXPECT_NE(tagged, with_unidic);
    EXPECT_EQ(tagged, command_bytes(kText, std::string("--dicdir ") + c.folder + " 标注4",
                                    "a_TAG.txt"));

    // So does a layout, and the page's sample is those bytes.
    pick_preset("A table of the usual fields");
    EXPECT_EQ(columns()->column_list->GetValue().utf8_string(), c.usual_table);
    tag_and_wait();
    const std::string table = read_bytes(dir / "a_TAG.csv");
    EXPECT_EQ(table, command_bytes(kText,
                                   std::string("--dicdir ") + c.folder +
                                       " --layout table --columns " + c.usual_table,
                                   "a_TAG.csv"));
    EXPECT_EQ(columns()->sample_bytes(), table);

    // Own words are placed by this dictionary's field names.
    choose_words(words);
    tag_and_wait();
    EXPECT_EQ(status(), "Tagging complete. " + std::string(c.name) +
                            "; own words used: 1. Written as a table of " + c.usual_table + ".");
    const std::string with_words = read_bytes(dir / "a_TAG.csv");
    EXPECT_NE(with_words.find("\r\n1,ゾルヴィカ,ゾルヴィカ,名詞-"), std::string::npos)
        << with_words;
    EXPECT_EQ(with_words,
              command_bytes(kText,
                            std::string("--dicdir ") + c.folder + " --words " +
                                test::shell_quote(sorvika::path_to_utf8(words)) +
                                " --layout table --columns " + c.usual_table,
                            "a_TAG.csv"));
    press(options()->words_clear);
    use_layout(false);
  }

  // Back to the one found without a choice: UniDic's names and output.
  choose_row(0);
  EXPECT_EQ(page->dictionary(), "");
  EXPECT_EQ(status(), "");
  EXPECT_EQ(options_tab(), "Options");
  EXPECT_TRUE(lists("lemma  語彙素"));
  EXPECT_TRUE(lists_name("goshu"));
  tag_and_wait();
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), with_unidic);
  EXPECT_TRUE(reported.empty());
}

// A folder of sources added is compiled once, then listed, chosen and
// described as sources; adding it again compiles nothing.
TEST_F(DictionaryWindowTest, AddedSourcesAreCompiledOnceAndChosen) {
  const fs::path src = dir / "辞書の元";
  fs::copy(SORVIKA_TINYDIC_SOURCES, src);
  reported.clear();
  add_folder(src);
  EXPECT_EQ(reported, std::vector<std::string>{});
  const fs::path compiled = sorvika::already_compiled(src);
  ASSERT_FALSE(compiled.empty());
  const int row = row_of(src);
  ASSERT_GT(row, 0);
  EXPECT_EQ(options()->dictionary_choice->GetSelection(), row);
  EXPECT_EQ(page->dictionary(), sorvika::path_to_utf8(src));
  EXPECT_NE(options()->dictionaries()[static_cast<std::size_t>(row)].description.sources.find(
                "compiled for UTF-8 into"),
            std::string::npos);
  const auto written = fs::last_write_time(compiled / "sys.dic");
  add_folder(src);
  EXPECT_EQ(fs::last_write_time(compiled / "sys.dic"), written);
  EXPECT_EQ(sorvika::already_compiled(src), compiled);
}

TEST_F(DictionaryWindowTest, RefusedFolderShowsWhyAndLeavesTheListAsItWas) {
  // A dictionary MeCab cannot load: the tiny one with its sys.dic cut short.
  const fs::path damaged = dir / "damaged";
  fs::copy(SORVIKA_TINYDIC, damaged);
  const std::string dic = read_bytes(damaged / "sys.dic");
  test::write_bytes(damaged / "sys.dic", dic.substr(0, dic.size() / 2));
  fs::create_directories(dir / "空のフォルダ");
  struct Case {
    fs::path folder;
    std::vector<std::string> told;  // pieces of the message
  };
  const Case cases[] = {
      {dir / "空のフォルダ", {"空のフォルダ", "holds no MeCab dictionary", "sys.dic"}},
      {"/var/lib/mecab/dic/ipadic", {"EUC-JP", "UTF-8 build", "mecab-ipadic-utf8"}},
      {damaged, {"is damaged", "sys.dic"}},
  };
  const std::vector<std::string> items = chooser_items();
  const int chosen = options()->dictionary_choice->GetSelection();
  for (const Case& c : cases) {
    SCOPED_TRACE(sorvika::path_to_utf8(c.folder));
    reported.clear();
    add_folder(c.folder);
    ASSERT_EQ(reported.size(), 1u);
    for (const auto& piece : c.told) {
      EXPECT_NE(reported[0].find(piece), std::string::npos) << reported[0];
    }
    EXPECT_EQ(options()->dictionary_note->GetLabel().utf8_string(), reported[0]);
    EXPECT_EQ(chooser_items(), items);
    EXPECT_EQ(options()->dictionary_choice->GetSelection(), chosen);
    EXPECT_EQ(page->dictionary(), "");
    EXPECT_EQ(remembered(kAddedDictionariesKey), "");
  }

  // The EUC-JP build is listed, as installed, and says why when chosen.
  const int euc = row_of("/var/lib/mecab/dic/ipadic");
  ASSERT_GT(euc, 0);
  EXPECT_NE(items[static_cast<std::size_t>(euc)].find("EUC-JP: cannot be used"),
            std::string::npos);
  reported.clear();
  choose_row(euc);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("UTF-8 build"), std::string::npos);
  EXPECT_EQ(options()->dictionary_choice->GetSelection(), chosen);
  EXPECT_EQ(page->dictionary(), "");
  EXPECT_EQ(remembered(kDictionaryKey), "");
}

TEST_F(DictionaryWindowTest, ChoicesComeBackAfterARestartWithAJapaneseFolder) {
  const fs::path mine = dir / "辞書" / "小さな辞書";
  fs::create_directories(mine.parent_path());
  fs::copy(SORVIKA_TINYDIC, mine);
  const fs::path words = dir.write("自分の語.csv", "surface,like,reading\nゾルヴィカ,A,ゾ\n");
  const std::string text = "AB\nA B";
  const fs::path input = dir.write("a.txt", text);
  choose(std::vector<std::string>{input.string()});

  add_folder(mine);
  ASSERT_TRUE(reported.empty()) << reported[0];
  const int row = row_of(mine);
  ASSERT_GT(row, 0);
  EXPECT_EQ(chooser_items()[static_cast<std::size_t>(row)],
            "小さな辞書  —  " + sorvika::path_to_utf8(mine));
  EXPECT_EQ(options()->dictionary_choice->GetSelection(), row);
  EXPECT_EQ(page->dictionary(), sorvika::path_to_utf8(mine));
  // A dictionary that names no fields has them by index.
  EXPECT_TRUE(lists("f0"));
  EXPECT_FALSE(lists_name("lemma"));
  page->type->SetSelection(1);  // 标注1
  tag_and_wait();
  const std::string tagged = kBom + "A_f1 B_g1 A_f1 B_g1\r\n";
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), tagged);

  pick_preset("As 标注2, line by line");
  choose_words(words);
  EXPECT_EQ(options()->words_label->GetLabel().utf8_string(), "自分の語.csv: 1 word");

  restart();
  // The choices are back, and the working page starts as it always does.
  EXPECT_EQ(options()->dictionary_choice->GetSelection(), row_of(mine));
  EXPECT_GT(row_of(mine), 0);
  EXPECT_EQ(page->dictionary(), sorvika::path_to_utf8(mine));
  EXPECT_EQ(page->own_words(), sorvika::path_to_utf8(words));
  EXPECT_EQ(options()->words_label->GetLabel().utf8_string(), "自分の語.csv: 1 word");
  EXPECT_EQ(columns()->column_list->GetValue().utf8_string(), "surface,f0,f1");
  EXPECT_TRUE(lists("f0"));
  EXPECT_FALSE(columns()->use_layout->GetValue());
  EXPECT_FALSE(page->layout_in_effect());
  EXPECT_TRUE(page->type->IsEnabled());
  EXPECT_EQ(page->type->GetValue().utf8_string(), "分词");
  EXPECT_EQ(status(), "");

  // The dictionary back is the one the run uses (without own words: this
  // one has no layout they could be placed by).
  press(options()->words_clear);
  choose(std::vector<std::string>{input.string()});
  page->type->SetSelection(1);
  tag_and_wait();
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), tagged);
  EXPECT_TRUE(reported.empty()) << reported[0];
}

// The Options page's "Analysis" choice: MeCab's own analysis writes the
// same bytes, is in force for the next run, and comes back at a restart.
TEST_F(DictionaryWindowTest, TheEngineChoiceReachesTheRunAndComesBack) {
  const fs::path input = dir.write("a.txt", kText);
  choose(std::vector<std::string>{input.string()});
  page->type->SetSelection(9);  // 标注9
  EXPECT_EQ(options()->engine_choice->GetSelection(), 0);
  EXPECT_EQ(options()->engine_choice->GetString(0).utf8_string(), kOurEngine);
  tag_and_wait();
  const std::string ours = read_bytes(dir / "a_TAG.txt");

  wxChoice* engine = options()->engine_choice;
  engine->SetSelection(1);
  send_pick(engine, wxEVT_CHOICE, 1);
  pump(2);
  EXPECT_EQ(sorvika::engine_choice(), sorvika::EngineChoice::mecab);
  EXPECT_EQ(remembered(kEngineKey), "mecab");
  choose(std::vector<std::string>{input.string()});
  page->type->SetSelection(9);
  tag_and_wait();
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), ours);

  restart();
  EXPECT_EQ(options()->engine_choice->GetSelection(), 1);
  EXPECT_EQ(sorvika::engine_choice(), sorvika::EngineChoice::mecab);
  engine = options()->engine_choice;
  engine->SetSelection(0);
  send_pick(engine, wxEVT_CHOICE, 0);
  pump(2);
  EXPECT_EQ(sorvika::engine_choice(), sorvika::EngineChoice::ours);
  EXPECT_EQ(remembered(kEngineKey), "");
  EXPECT_TRUE(reported.empty()) << reported[0];
}

// A column the chosen dictionary lacks is kept apart and said, and comes
// back in its place when a dictionary that has it is chosen again.
TEST_F(DictionaryWindowTest, AColumnTheDictionaryLacksComesBackWithOneThatHasIt) {
  pick_preset("A table of the usual fields");
  const std::string unidic_columns = columns()->column_list->GetValue().utf8_string();
  ASSERT_NE(unidic_columns.find("goshu"), std::string::npos);
  const int ipadic = row_of("/var/lib/mecab/dic/ipadic-utf8");
  ASSERT_GT(ipadic, 0);
  choose_row(ipadic);
  EXPECT_EQ(columns()->column_list->GetValue().utf8_string(), "line,surface,lemma,pos,cType,cForm,pron");
  EXPECT_EQ(columns()->away_note->GetLabel().utf8_string(),
            "Not in this dictionary, kept for one that has them: lForm, goshu");
  choose_row(0);
  EXPECT_EQ(columns()->column_list->GetValue().utf8_string(), unidic_columns);
  EXPECT_EQ(columns()->away_note->GetLabel().utf8_string(), "");
  EXPECT_TRUE(reported.empty());
}

TEST_F(DictionaryWindowTest, ChoicesGoneSinceAreDroppedQuietly) {
  const fs::path mine = dir / "辞書";
  fs::copy(SORVIKA_TINYDIC, mine);
  add_folder(mine);
  ASSERT_EQ(page->dictionary(), sorvika::path_to_utf8(mine));
  pick_preset("As 标注1, line by line");
  choose_words(dir.write("w.csv", "ゾルヴィカ,A\n"));
  ASSERT_EQ(remembered(kColumnsKey), "lines:surface,f0");

  // The folder, the words file and the column names are gone or unusable.
  fs::remove_all(mine);
  dir.write("w.csv", ",A\n");
  restart();
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(options()->dictionary_choice->GetSelection(), 0);
  EXPECT_EQ(row_of(mine), -1);
  EXPECT_EQ(page->dictionary(), "");
  EXPECT_EQ(page->own_words(), "");
  // Columns UniDic lacks are kept apart, for a dictionary that has them.
  EXPECT_EQ(columns()->column_list->GetValue().utf8_string(), "surface");
  EXPECT_EQ(columns()->away_note->GetLabel().utf8_string(),
            "Not in this dictionary, kept for one that has them: f0");
  EXPECT_TRUE(lists("lemma  語彙素"));
  EXPECT_EQ(status(), "");
  for (const char* key : {kDictionaryKey, kAddedDictionariesKey, kWordsFileKey}) {
    EXPECT_EQ(remembered(key), "") << key;
  }
}

}  // namespace
