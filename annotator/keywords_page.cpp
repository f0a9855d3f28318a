/*
 * Builds the page that compares the word counts of the target files with those of a reference, and
 * makes the job behind its start button. The constructor lays out the fields and fills them from
 * what was remembered. A click reads the fields once, remembers them and hands start_making a job
 * that works on its own copies. The reference travels as one string: the dialog joins paths with
 * "; " and split_paths takes them apart again. The job sends its inputs, table and status back in
 * one Made, and a stopped job leaves the table and status unset.
 */
#include "keywords_page.h"

#include <wx/filedlg.h>
#include <wx/stattext.h>

#include "dict/dictionary.h"
#include "file_chooser.h"
#include "errors.h"
#include "fs/file_identity.h"
#include "fs/paths.h"
#include "fs/text_files.h"
#include "remembered.h"
#include "study/keywords.h"
#include "study/word_condition.h"
#include "study/word_counts.h"

namespace {

// "a; b;c" as its paths, each trimmed.
std::vector<std::string> split_paths(const std::string& text) {
  std::vector<std::string> paths;
  std::size_t at = 0;
  // With no ; left, find gives npos and min turns that into the end of the text. "a; b;c" is 6
  // bytes long: the cuts fall at 1, 4 and 6, and at then becomes 7, which ends the loop. Empty
  // text or a trailing ; yields a blank part, which is dropped.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(';', at), text.size());
    std::string part = text.substr(at, end - at);
    const auto first = part.find_first_not_of(" \t");
    const auto last = part.find_last_not_of(" \t");
    if (first != std::string::npos) paths.push_back(part.substr(first, last - first + 1));
    at = end + 1;
  }
  return paths;
}

bool is_table(const std::string& path) {
  // The length test keeps a bare ".csv" from passing as a table.
  return path.size() > 4 && sorvika::fold_ascii_case(path).ends_with(".csv");
}

std::optional<std::string> choose_reference_with_dialog(wxWindow* parent) {
  wxFileDialog dialog(parent, "Reference files, or a count table",
                      wxString::FromUTF8(dialog_folder()), "",
                      "Text files (*.txt)|*.txt|Count tables (*.csv)|*.csv",
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  wxArrayString paths;
  dialog.GetPaths(paths);
  // Must stay joined by the ; that split_paths cuts at; the space after it is trimmed there.
  std::string joined;
  for (const auto& p : paths) joined += (joined.empty() ? "" : "; ") + p.utf8_string();
  return joined;
}

}  // namespace

KeywordsPage::KeywordsPage(wxWindow* parent, Annotator* annotator)
    : TablePage(parent, annotator, "Compare", "keywords.csv", "Comparing"),
      chooser_(choose_reference_with_dialog) {
  auto* reference_label = new wxStaticText(this, wxID_ANY, "Reference:");
  reference = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(260), -1),
                             wxTE_PROCESS_ENTER);
  reference->SetToolTip(
      "Files or folders of text, counted as the files on the Sorvika page are, or one "
      "table that sorvika-count wrote (a .csv, merged from shards too); several joined by ;");
  reference_button = new wxButton(this, wxID_ANY, "Choose...");
  auto* columns_label = new wxStaticText(this, wxID_ANY, "Columns:");
  // Only a starting text, made from the first dictionary among the candidates. The job parses
  // whatever stands here against the fields of the dictionary it really runs with.
  columns_field = new wxTextCtrl(
      this, wxID_ANY,
      wxString::FromUTF8(sorvika::default_count_columns(sorvika::dictionary_field_names(
          sorvika::first_dictionary(sorvika::unidic_candidates())))),
      wxDefaultPosition, wxSize(FromDIP(160), -1), wxTE_PROCESS_ENTER);
  columns_field->SetToolTip("What tells keys apart, as sorvika-keywords --columns");
  auto* skip_label = new wxStaticText(this, wxID_ANY, "Skip:");
  skip_field = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(160), -1),
                              wxTE_PROCESS_ENTER);
  skip_field->SetToolTip(wxString::FromUTF8(
      "Words left out of both counts, as --skip: conditions separated by spaces"));
  auto* min_label = new wxStaticText(this, wxID_ANY, "Min:");
  min_count = new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, 1, 1000000, 1);
  min_count->SetToolTip("Only keys counted this many times or more, target and reference together");
  lay_out({reference_label, reference, reference_button, columns_label, columns_field,
           skip_label, skip_field, min_label, min_count});
  start_on_enter({reference, columns_field, skip_field});
  start_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { start_click(); });
  reference_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    guarded(to_status, [&] {
      // A cancelled dialog gives nothing and leaves the field as it was.
      if (const auto chosen = chooser_(this)) reference->ChangeValue(wxString::FromUTF8(*chosen));
    });
  });

  // The fields as the last comparison used them, in an earlier start too.
  reference->ChangeValue(wxString::FromUTF8(remembered(kKeywordReferenceKey)));
  // An empty kept value must not overwrite the default columns put in above, so a field that was
  // cleared comes back with the default at the next start.
  if (const std::string kept = remembered(kKeywordColumnsKey); !kept.empty()) {
    columns_field->ChangeValue(wxString::FromUTF8(kept));
  }
  skip_field->ChangeValue(wxString::FromUTF8(remembered(kKeywordSkipKey)));
  if (const std::string kept = remembered(kKeywordMinKey); !kept.empty()) {
    min_count->SetValue(wxString::FromUTF8(kept));
  }
}

void KeywordsPage::start_click() {
  if (running()) {
    // During a run the click passes an empty function instead of a job, and returns before the
    // fields are read or remembered.
    start_making({});
    return;
  }
  const std::vector<std::string> paths = split_paths(text_of(reference));
  // Tests the split paths, not the text, so that "; ;" counts as no reference too.
  if (paths.empty()) {
    show_status("Choose the reference: files or a folder of text to compare with, or a table "
                "that sorvika-count wrote.");
    return;
  }
  // A table is taken only when it stands alone: "a.csv; b.txt" goes the way of text files and
  // folders.
  const bool table = paths.size() == 1 && is_table(paths.front());
  const std::string columns_text = text_of(columns_field);
  const std::string skip_text = text_of(skip_field);
  const std::uint64_t least = at_least_one(min_count);
  remember(kKeywordReferenceKey, text_of(reference));
  remember(kKeywordColumnsKey, columns_text);
  remember(kKeywordSkipKey, skip_text);
  remember(kKeywordMinKey, std::to_string(least));
  // The locals are captured by value, so later edits of the fields do not reach a job already
  // started.
  start_making([=](const StudyInputs& in, std::stop_token stop, sorvika::RunProgress& progress) {
    const auto model = study_model(in);
    const std::vector<std::string> fields =
        sorvika::dictionary_field_names(sorvika::path_from_utf8(model->where()));
    sorvika::CountOptions count;
    // Columns and skip conditions are both parsed against the field names of the loaded model. An
    // emptied field falls back to the default for those same fields.
    count.columns = sorvika::parse_columns(
        columns_text.empty() ? sorvika::default_count_columns(fields) : columns_text, fields,
        sorvika::ColumnSet::counting);
    // A field of blanks means no condition, so the parser is not asked about it.
    if (skip_text.find_first_not_of(" \t") != std::string::npos) {
      count.skip = sorvika::parse_pattern(skip_text, fields);
    }
    const std::vector<sorvika::TagTask> tasks = in.tasks();
    Made made;
    made.inputs = in.files_read(*model, tasks);
    // The table first: a wrong one is found before the counting.
    sorvika::WordCounts reference_counts;
    // Stays empty when a table is the reference; its size is used in the status only in the other
    // case.
    std::vector<sorvika::TagTask> reference_tasks;
    if (table) {
      const std::filesystem::path file = sorvika::path_from_utf8(paths.front());
      reference_counts = sorvika::reference_table(file);
      std::vector<std::string> names;
      for (const auto& c : count.columns) names.push_back(c.name);
      sorvika::check_reference_columns(names, reference_counts);
      made.inputs.push_back(file);
    } else {
      std::vector<std::filesystem::path> given;
      for (const std::string& p : paths) given.push_back(sorvika::path_from_utf8(p));
      const auto files = sorvika::expand_folders(given, [](const std::filesystem::path& folder) {
        throw sorvika::InputError(sorvika::in_quotes(sorvika::path_to_utf8(folder)) +
                                  " holds no .txt files, so there is no reference to compare with.");
      });
      for (const auto& f : files) reference_tasks.push_back(sorvika::task_for_path(f));
      // Comes before the inputs are recorded, so that they and the number in the status cover just
      // the files that are counted.
      sorvika::leave_out_earlier_outputs(reference_tasks);
      for (const auto& t : reference_tasks) made.inputs.push_back(t.input);
    }
    const sorvika::RunOptions options = in.run_options(stop, progress);
    const sorvika::CountResult target = sorvika::count_words(*model, tasks, count, options);
    if (target.run.stopped) return made;
    if (!table) {
      // Counted with the same columns, skip condition and run options as the target, so that the
      // keys of both sides match. Only the counts are kept, hence the stop token is asked next
      // instead of the run's own stopped flag.
      reference_counts = sorvika::count_words(*model, reference_tasks, count, options).counts;
      if (stop.stop_requested()) return made;
    }
    const sorvika::Keywords found = sorvika::keywords(target.counts, reference_counts, least);
    made.table = sorvika::keywords_table(found);
    // With one key found in two files and five reference files this reads "1 key of 2 files
    // against 5 reference files."
    made.status = with_commas(found.rows.size()) + (found.rows.size() == 1 ? " key" : " keys") +
                  " of " + with_commas(tasks.size()) +
                  (tasks.size() == 1 ? " file" : " files") + " against " +
                  (table ? "the table " + sorvika::base_name(paths.front())
                         : with_commas(reference_tasks.size()) +
                               (reference_tasks.size() == 1 ? " reference file"
                                                            : " reference files")) +
                  ".";
    if (!in.left_out_note.empty()) made.status += " " + in.left_out_note;
    for (const auto& note : target.unpicked) made.status.append(" ").append(note).append(".");
    return made;
  });
}
