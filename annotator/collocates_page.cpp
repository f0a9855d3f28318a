/*
 * Lets the user describe a collocate search and turns that description into a table with a status
 * line. The constructor lays out the fields and fills them from what was last remembered. A start
 * then passes through the click handler, which checks what needs no dictionary, remembers the
 * fields, and hands the base page a function holding copies of them. That function loads the
 * model, reads the conditions and columns against its field names, searches the chosen files and
 * returns what the page is to show.
 */
#include "collocates_page.h"

#include <wx/stattext.h>

#include "dict/dictionary.h"
#include "errors.h"
#include "fs/paths.h"
#include "remembered.h"
#include "study/collocates.h"
#include "study/word_condition.h"
#include "study/word_counts.h"

CollocatesPage::CollocatesPage(wxWindow* parent, Annotator* annotator)
    : TablePage(parent, annotator, "Find", "collocates.csv", "Finding collocates in") {
  // Each label is made just before its field: wx tabs through controls in the order they are
  // created.
  auto* node_label = new wxStaticText(this, wxID_ANY, "Node:");
  node = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(160), -1),
                        wxTE_PROCESS_ENTER);
  node->SetToolTip(wxString::FromUTF8(
      "The word whose company is looked at: one word condition, such as "
      "lemma=使う or a surface"));
  auto* window_label = new wxStaticText(this, wxID_ANY, "Window:");
  window = new wxTextCtrl(this, wxID_ANY, "5,5", wxDefaultPosition, wxSize(FromDIP(60), -1),
                          wxTE_PROCESS_ENTER);
  window->SetToolTip("Words before and after each use of the node, within its line: L,R");
  auto* min_label = new wxStaticText(this, wxID_ANY, "Min:");
  min_count = new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                             wxSP_ARROW_KEYS, 1, 1000000, 1);
  min_count->SetToolTip("Only collocates seen this many times or more in the windows");
  auto* columns_label = new wxStaticText(this, wxID_ANY, "Columns:");
  // Only a proposal, from the first dictionary found; the search reads these names against the
  // dictionary it loads itself.
  columns_field = new wxTextCtrl(
      this, wxID_ANY,
      wxString::FromUTF8(sorvika::default_count_columns(sorvika::dictionary_field_names(
          sorvika::first_dictionary(sorvika::unidic_candidates())))),
      wxDefaultPosition, wxSize(FromDIP(160), -1), wxTE_PROCESS_ENTER);
  columns_field->SetToolTip("What tells collocates apart, as sorvika-collocates --columns");
  auto* skip_label = new wxStaticText(this, wxID_ANY, "Skip:");
  skip_field = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(160), -1),
                              wxTE_PROCESS_ENTER);
  skip_field->SetToolTip(wxString::FromUTF8(
      "Words left out (they take no place in a window), as --skip: conditions "
      "separated by spaces, such as pos=補助記号*"));
  lay_out({node_label, node, window_label, window, min_label, min_count, columns_label,
           columns_field, skip_label, skip_field});
  start_on_enter({node, window, columns_field, skip_field});
  start_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { start_click(); });

  // The fields as the last search used them, in an earlier start too.
  node->ChangeValue(wxString::FromUTF8(remembered(kCollocateNodeKey)));
  // Window, count and columns are replaced only when something was kept, so that their starting
  // values survive a first start. Node and skip start empty, so they need no such test.
  if (const std::string kept = remembered(kCollocateWindowKey); !kept.empty()) {
    window->ChangeValue(wxString::FromUTF8(kept));
  }
  if (const std::string kept = remembered(kCollocateMinKey); !kept.empty()) {
    min_count->SetValue(wxString::FromUTF8(kept));
  }
  if (const std::string kept = remembered(kCollocateColumnsKey); !kept.empty()) {
    columns_field->ChangeValue(wxString::FromUTF8(kept));
  }
  skip_field->ChangeValue(wxString::FromUTF8(remembered(kCollocateSkipKey)));
}

void CollocatesPage::start_click() {
  // A click during a search hands over an empty function and leaves before any field is read or
  // remembered.
  if (running()) {
    start_making({});
    return;
  }
  const std::string node_text = text_of(node);
  if (node_text.find_first_not_of(" \t") == std::string::npos) {
    show_status(
        "Type a node: the word whose collocates are wanted, such as lemma=使う.");
    return;
  }
  std::size_t left = 0, right = 0;
  // Fills both numbers: "5,5" gives left 5 and right 5.
  if (!sorvika::parse_window(text_of(window), left, right)) {
    show_status("The window takes L,R: the words before and after, two whole numbers up to "
                "1000, such as 5,5.");
    return;
  }
  const std::string columns_text = text_of(columns_field);
  const std::string skip_text = text_of(skip_field);
  const std::uint64_t least = at_least_one(min_count);
  // Reached only once the node and window have passed, so a refused click leaves the remembered
  // fields alone. Conditions and columns are not parsed yet, so a misspelt one is remembered too.
  remember(kCollocateNodeKey, node_text);
  remember(kCollocateWindowKey, text_of(window));
  remember(kCollocateMinKey, std::to_string(least));
  remember(kCollocateColumnsKey, columns_text);
  remember(kCollocateSkipKey, skip_text);
  // Captured by copy, because the locals are gone once this click returns while the work may still
  // be running. Inside, use these copies and not the controls.
  start_making([=](const StudyInputs& in, std::stop_token stop, sorvika::RunProgress& progress) {
    const auto model = study_model(in);
    const std::vector<std::string> fields =
        sorvika::dictionary_field_names(sorvika::path_from_utf8(model->where()));
    sorvika::CollocateOptions options;
    options.node = sorvika::parse_condition(node_text, fields);
    // Only a wholly empty field takes this dictionary's defaults; one holding just spaces goes to
    // the parser as typed.
    options.columns = sorvika::parse_columns(
        columns_text.empty() ? sorvika::default_count_columns(fields) : columns_text, fields,
        sorvika::ColumnSet::counting);
    // Blank text sets no pattern, so the option keeps its initial value.
    if (skip_text.find_first_not_of(" \t") != std::string::npos) {
      options.skip = sorvika::parse_pattern(skip_text, fields);
    }
    options.left = left;
    options.right = right;
    options.min_count = least;
    // Taken once, so that the inputs listed, the files searched and the number in the status
    // agree.
    const std::vector<sorvika::TagTask> tasks = in.tasks();
    Made made;
    made.inputs = in.files_read(*model, tasks);
    const sorvika::CollocateResult found =
        sorvika::find_collocates(*model, tasks, options, in.run_options(stop, progress));
    made.table = sorvika::collocates_table(found.collocates);
    const auto& c = found.collocates;
    // With 12 rows, a node count of 1 and 3 tasks: "12 collocates of lemma=使う (1 use) in 3 files."
    made.status = with_commas(c.rows.size()) + (c.rows.size() == 1 ? " collocate" : " collocates") +
                  " of " + node_text + " (" + with_commas(c.node) +
                  (c.node == 1 ? " use" : " uses") + ") in " + with_commas(tasks.size()) +
                  (tasks.size() == 1 ? " file." : " files.");
    if (!in.left_out_note.empty()) made.status += " " + in.left_out_note;
    for (const auto& note : found.unpicked) made.status.append(" ").append(note).append(".");
    return made;
  });
}
