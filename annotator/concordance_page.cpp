/*
 * Searches the chosen files for a word pattern and shows, plots and saves the hits. A click on
 * Start copies the fields into a new Result, whose find runs as the page's job while the previous
 * Result stays on show. When the job ends unstopped, found makes the new Result the current one
 * and show_result refills the list, the counts per file and the plot from it. The list's rows go
 * through order_ to the hits held in memory, which may be fewer than were found. Saves use those
 * hits when they are complete, and otherwise sort every hit from the spool in a second job.
 */
#include "concordance_page.h"

#include <wx/bookctrl.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dict/dictionary.h"
#include "errors.h"
#include "fs/file_identity.h"
#include "file_chooser.h"
#include "fs/atomic_file.h"
#include "write/png_image.h"
#include "fs/paths.h"
#include "study/concordance.h"
#include "study/word_counts.h"
#include "study/hit_spool.h"
#include "remembered.h"
#include "study/table_save.h"
#include "tag/columns.h"

// One search, both its question and its answer. start_click fills in the texts, the context and
// the limit; find fills in the rest. Each search gets a Result of its own, so a stopped one leaves
// the Result on show untouched. It is held by shared_ptr because jobs keep it in use apart from
// the page.
struct ConcordancePage::Result {
  std::string pattern_text;
  std::string tags_text;  // the tag columns, as typed
  std::size_t context = sorvika::kDefaultContextWords;
  std::string dir;                 // the files' folder, for the preview
  std::vector<std::string> names;  // the files as listed, by the hits' index
  sorvika::Concordance concordance;
  std::vector<std::filesystem::path> inputs;  // which a save may not replace
  std::string left_out_note;
  std::vector<std::string> unpicked;  // pattern words that picked no word
  // Every hit, on disk, for a save of more than the list holds; and the
  // hits of each file.
  std::unique_ptr<sorvika::HitSpool> spool;
  // Indexed as Hit::file is; a file without hits keeps its 0.
  std::vector<std::uint64_t> per_file;
  std::optional<sorvika::DispersionPlot> plot;  // of every hit
  std::size_t keep = ConcordancePage::kShownHits;

  // Takes each hit as the search reports it and passes it on to the count, the spool and the plot,
  // so that these cover hits beyond `keep` too. It dereferences the spool and the plot unchecked,
  // so both must exist before the search starts.
  struct Sink final : sorvika::HitSink {
    explicit Sink(Result& result) : result_(result) {}
    void start_file(std::size_t file, std::uint64_t words) override {
      result_.plot->start_file(file, words);
    }
    void hit(const sorvika::Hit& hit) override {
      // The bound guards only the count: a hit with an index beyond the table still goes to the
      // spool and the plot.
      if (hit.file < result_.per_file.size()) ++result_.per_file[hit.file];
      result_.spool->add(hit);
      result_.plot->hit(hit);
    }
    Result& result_;
  };

  // The body of the search job. It works on this Result and its arguments alone and touches no
  // widget, which is why start_click copies the fields' texts in beforehand. A pattern or column
  // list that does not parse ends it before any file is searched.
  void find(const StudyInputs& in, std::stop_token stop,
            sorvika::RunProgress& progress) {
    const auto model = study_model(in);
    // The names come from the folder of the model actually loaded, so that the pattern and the
    // tags are read against the dictionary that tags the files.
    const std::vector<std::string> fields =
        sorvika::dictionary_field_names(sorvika::path_from_utf8(model->where()));
    sorvika::FindOptions options;
    options.pattern = sorvika::parse_pattern(pattern_text, fields);
    // A field of nothing but spaces and commas, such as " , ", counts as empty: no columns are
    // parsed and the options keep their own setting.
    if (tags_text.find_first_not_of(" ,") != std::string::npos) {
      options.columns = sorvika::parse_columns(tags_text, fields, sorvika::ColumnSet::counting);
    }
    options.context = context;
    const std::vector<sorvika::TagTask> tasks = in.tasks();
    inputs = in.files_read(*model, tasks);
    dir = in.dir;
    names = in.names;
    left_out_note = in.left_out_note;
    // The spool, the counts and the plot are made before the search, since the sink writes to all
    // three from its first call. The counts get one zero per task.
    spool = std::make_unique<sorvika::HitSpool>();
    per_file.assign(tasks.size(), 0);
    plot.emplace(sorvika::file_names(tasks));
    // A local is enough here: the options hold only a pointer to it, used while find_words runs.
    Sink sink(*this);
    options.sink = &sink;
    // Limits the hits kept in memory for the list; total_hits, the spool and the plot still take
    // in the others.
    options.keep = keep;
    sorvika::FindResult found = sorvika::find_words(*model, tasks, options,
                                                    in.run_options(stop, progress));
    concordance = std::move(found.concordance);
    unpicked = std::move(found.unpicked);
  }
};

namespace {

std::string hits_text(std::uint64_t n) {
  return with_commas(n) + (n == 1 ? " hit" : " hits");
}

// The order a click on a header stands for, used both for the list and for a save from the spool,
// so that the two agree. File and Line, and any other column, give text order.
sorvika::HitOrder hit_order(int column) {
  switch (column) {
    case ConcordancePage::left_column: return sorvika::HitOrder::left;
    case ConcordancePage::right_column: return sorvika::HitOrder::right;
    case ConcordancePage::match_column: return sorvika::HitOrder::match;
    default: return sorvika::HitOrder::text;
  }
}

}  // namespace

// Builds the widgets, brings back the last search's fields and then binds the events. The button
// that starts a search and save_button come from StudyPage; they are only placed and bound here.
ConcordancePage::ConcordancePage(wxWindow* parent, Annotator* annotator)
    : StudyPage(parent, annotator, "Search") {
  auto* pattern_label = new wxStaticText(this, wxID_ANY, "Pattern:");
  pattern = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition,
                           wxSize(FromDIP(320), -1), wxTE_PROCESS_ENTER);
  pattern->SetToolTip(wxString::FromUTF8(
      "Word conditions for consecutive words, separated by spaces: a surface "
      "(ため), or column=value joined by & (lemma=食べる, pos=動詞*&cForm=連用形*); "
      "* stands for any characters"));
  auto* context_label = new wxStaticText(this, wxID_ANY, "Context:");
  context = new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition,
                           wxDefaultSize, wxSP_ARROW_KEYS, 0, 100,
                           static_cast<int>(sorvika::kDefaultContextWords));
  context->SetToolTip("Words shown on each side of a match, within its line");
  auto* tags_label = new wxStaticText(this, wxID_ANY, "Tags:");
  // Starts with the default columns for the first dictionary found among the candidates; a
  // remembered choice replaces them further down.
  tags = new wxTextCtrl(this, wxID_ANY,
                        wxString::FromUTF8(sorvika::default_count_columns(
                            sorvika::dictionary_field_names(
                                sorvika::first_dictionary(sorvika::unidic_candidates())))),
                        wxDefaultPosition, wxSize(FromDIP(200), -1), wxTE_PROCESS_ENTER);
  tags->SetToolTip(
      "Columns after Right with the matched words' tags, as sorvika-find --columns: "
      "the dictionary's field names joined by commas; empty for none");

  list = new StudyList(this);
  list->AppendColumn("File", wxLIST_FORMAT_LEFT, FromDIP(140));
  list->AppendColumn("Line", wxLIST_FORMAT_RIGHT, FromDIP(70));
  // Right-aligned, so that every match starts at one place.
  list->AppendColumn("Left", wxLIST_FORMAT_RIGHT, FromDIP(420));
  list->AppendColumn("Match", wxLIST_FORMAT_LEFT, FromDIP(140));
  list->AppendColumn("Right", wxLIST_FORMAT_LEFT, FromDIP(600));
  // Called for a cell's text when the list needs it, so the cuts follow the column's present
  // width. The row check also covers the time before the first result: order_ is empty as long as
  // result_ is null.
  list->row_text = [this](long row, long column) {
    if (row < 0 || static_cast<std::size_t>(row) >= order_.size()) return std::string();
    const std::size_t hit = order_[static_cast<std::size_t>(row)];
    if (column == left_column) return left_fitted(result_->concordance.hits[hit].left);
    if (column == file_column) return middle_fitted(cell(hit, column), column);
    return cell(hit, column);
  };
  per_file = new wxListCtrl(this, wxID_ANY, wxDefaultPosition,
                            wxSize(FromDIP(320), -1), wxLC_REPORT | wxBORDER_SUNKEN);
  per_file->AppendColumn("File", wxLIST_FORMAT_LEFT, FromDIP(240));
  per_file->AppendColumn("Hits", wxLIST_FORMAT_RIGHT, FromDIP(70));

  plot = new DispersionPanel(this);
  plot->SetMinSize(wxSize(FromDIP(320), FromDIP(120)));
  save_plot = new wxButton(this, wxID_ANY, "Save plot...");
  save_plot->Disable();
  auto* side = new wxBoxSizer(wxVERTICAL);
  side->Add(per_file, 1, wxEXPAND | wxBOTTOM, 5);
  side->Add(plot, 1, wxEXPAND);
  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  lists->Add(list, 1, wxEXPAND | wxALL, 5);
  lists->Add(side, 0, wxEXPAND | wxALL, 5);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(new wxStaticText(this, wxID_ANY,
                               "Double-click a hit to see its line on the Sorvika page."),
              0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  bottom->AddStretchSpacer();
  bottom->Add(save_plot, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  bottom->Add(save_button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  auto* page = new wxBoxSizer(wxVERTICAL);
  page->Add(top_row({pattern_label, pattern, context_label, context, tags_label, tags}), 0,
            wxEXPAND);
  page->Add(lists, 1, wxEXPAND);
  page->Add(bottom, 0, wxEXPAND);
  SetSizer(page);
  save_plot->MoveAfterInTabOrder(plot);
  // Tab order follows creation, and save_button was made by the base class before everything here,
  // so without this it would come ahead of the pattern field.
  save_button->MoveAfterInTabOrder(save_plot);
  // The fields as the last search used them, in an earlier start too.
  pattern->ChangeValue(wxString::FromUTF8(remembered(kFindPatternKey)));
  // An empty answer means nothing was remembered, and the default context stays.
  if (const std::string kept = remembered(kFindContextKey); !kept.empty()) {
    context->SetValue(wxString::FromUTF8(kept));
  }
  // "-" stands for a field the user emptied and is shown as empty; an empty answer means never
  // set, and the dictionary's default columns stay.
  if (const std::string kept = remembered(kFindTagsKey); !kept.empty()) {
    tags->ChangeValue(wxString::FromUTF8(kept == "-" ? std::string() : kept));
  }

  start_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { start_click(); });
  for (wxTextCtrl* field : {pattern, tags}) {
    field->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
      // Enter only starts a search. Without the check it would stop a running one, as start_click
      // does both.
      if (!running()) start_click();
    });
  }
  save_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { save_click(); });
  save_plot->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { save_plot_click(); });
  plot->on_pick = [this](std::size_t file, double at) {
    guarded(to_status, [&] { pick_in_plot(file, at); });
  };
  list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) {
    guarded(to_status, [&] { sort_by(event.GetColumn()); });
  });
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) {
    guarded(to_status, [&] { show_in_preview(event.GetIndex()); });
  });
  // The cut of Left and File follows its column's width, and the last
  // column takes what is left of the list's, so that no empty one shows.
  list->Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& event) {
    event.Skip();
    // Put off until the list has handled the event itself, so that the widths read are the new
    // ones. The refresh draws the cut cells again for them.
    CallAfter([this] {
      fill_last_column();
      list->Refresh();
    });
  });
  list->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    CallAfter([this] { fill_last_column(); });
  });
}

// One button both starts and stops: during a job a click only asks it to stop, and the fields are
// not read.
void ConcordancePage::start_click() {
  guarded(to_status, [&] {
    if (running()) {
      request_stop();
      return;
    }
    const std::string text = pattern->GetValue().utf8_string();
    if (text.find_first_not_of(" \t") == std::string::npos) {
      show_status("Type a pattern to search for: a word, or conditions such as "
                  "lemma=食べる.");
      return;
    }
    StudyInputs inputs = current_inputs();
    auto pending = std::make_shared<Result>();
    // The widgets are read here, before the job begins, and their values travel in the Result.
    pending->pattern_text = text;
    pending->context = static_cast<std::size_t>(context->GetValue());
    pending->tags_text = tags->GetValue().utf8_string();
    remember(kFindPatternKey, text);
    remember(kFindContextKey, std::to_string(context->GetValue()));
    // "-" keeps an emptied field apart from one never set.
    remember(kFindTagsKey, pending->tags_text.empty() ? "-" : pending->tags_text);
    pending->keep = shown_most_;
    // The page's own hold on the new Result, for found to take over. The job's function holds
    // another, so the Result outlives the work whatever happens to the page's pointer.
    pending_ = pending;
    show_status("Searching " + with_commas(inputs.names.size()) +
                (inputs.names.size() == 1 ? " file......" : " files......"));
    start(std::move(inputs),
          [pending](const StudyInputs& in, std::stop_token stop,
                    sorvika::RunProgress& progress) {
            pending->find(in, stop, progress);
          },
          [this](bool stopped) { found(stopped); });
  });
}

// Runs when the search job is over. After a stop neither result_ nor order_ has changed, so the
// list is still right, and Save is available only if an earlier search completed.
void ConcordancePage::found(bool stopped) {
  if (stopped) {
    show_status("Search stopped; the list shows the last complete search.");
    save_button->Enable(result_ != nullptr);
    return;
  }
  result_ = std::move(pending_);
  show_result();
}

// Refills every view from result_. The tag columns must be in place before fill_last_column, which
// widens whichever column is last, and order_ must be resized before the list is told its new item
// count, as the row texts are looked up through it.
void ConcordancePage::show_result() {
  const auto& hits = result_->concordance.hits;
  const std::vector<std::uint64_t>& per = result_->per_file;
  per_file->DeleteAllItems();
  for (std::size_t i = 0; i < per.size(); ++i) {
    const long row = per_file->InsertItem(static_cast<long>(i),
                                          wxString::FromUTF8(result_->names[i]));
    per_file->SetItem(row, 1, wxString::FromUTF8(with_commas(per[i])));
  }
  // One column per tag asked for, after Right, which gives them room.
  while (list->GetColumnCount() > right_column + 1) list->DeleteColumn(list->GetColumnCount() - 1);
  // Right is narrower when tag columns follow it; as the last column it starts at 600 and is then
  // fitted to the list.
  list->SetColumnWidth(right_column,
                       FromDIP(result_->concordance.columns.empty() ? 600 : 420));
  for (const std::string& name : result_->concordance.columns) {
    list->AppendColumn(wxString::FromUTF8(name), wxLIST_FORMAT_LEFT, FromDIP(160));
  }
  fill_last_column();
  plot->show(result_->plot);
  save_plot->Enable(result_->plot.has_value());
  // A new result starts in the order the search gave, which counts as sorted by File; a click made
  // on the previous result does not carry over.
  sort_column_ = file_column;
  order_.resize(hits.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  list->SetItemCount(static_cast<long>(order_.size()));
  list->Refresh();
  save_button->Enable(true);
  const std::uint64_t total = result_->concordance.total_hits;
  std::string text = hits_text(total) + " in " + with_commas(result_->names.size()) +
                     (result_->names.size() == 1 ? " file." : " files.");
  // With 250,000 hits and a limit of 100,000, the list has 100,000 rows and this note is added;
  // with 100,000 hits or fewer the list is complete and there is no note.
  if (total > order_.size()) {
    text += " The list shows the first " + with_commas(order_.size()) +
            ", sorted among themselves; Save writes them all, in the list's order.";
  }
  if (!result_->left_out_note.empty()) text += " " + result_->left_out_note;
  for (const auto& note : result_->unpicked) text.append(" ").append(note).append(".");
  show_status(text);
}

// Sorts the hits themselves and leaves order_ as it is: row 5 still leads to hits[5], which is now
// another hit. Hence any index into the hits taken before a sort is stale after it.
void ConcordancePage::sort_by(int column) {
  // Tag columns do not sort, and a click beside the headers, which comes as -1, is turned away
  // too.
  if (!result_ || column < file_column || column > right_column) return;
  // The hits the list holds are sorted as the command sorts; a save of
  // more sorts them all so.
  sorvika::sort_hits(result_->concordance.hits, hit_order(column));
  // Read again by save_click, so that a save from the spool comes out in the order the list shows.
  sort_column_ = column;
  list->Refresh();
}

// The uncut text of one cell. `hit` is an index into the hits, not a row of the list, and must be
// in range; callers go through order_ first.
std::string ConcordancePage::cell(std::size_t hit, long column) const {
  const sorvika::Hit& h = result_->concordance.hits[hit];
  switch (column) {
    case file_column:
      return h.file < result_->names.size() ? result_->names[h.file] : std::string();
    case line_column:
      return std::to_string(h.line);
    case left_column:
      return h.left;
    case match_column:
      return h.match;
    case right_column:
      return h.right;
    default: {
      // Tags begin right after Right, which is column 4: column 5 gives tag 0 and column 6 gives
      // tag 1. A hit with fewer tags gives an empty cell.
      const auto tag = static_cast<std::size_t>(column - right_column - 1);
      return tag < h.tags.size() ? h.tags[tag] : std::string();
    }
  }
}

// Measures with the list's own font, less a small margin for the cell's padding. Text that fits,
// or a column with no width left, is returned uncut.
std::string ConcordancePage::left_fitted(const std::string& left) const {
  const int width = list->GetColumnWidth(left_column) - FromDIP(12);
  wxString text = wxString::FromUTF8(left);
  wxClientDC dc(list);
  dc.SetFont(list->GetFont());
  if (width <= 0 || dc.GetTextExtent(text).x <= width) return left;
  // Characters are dropped from the start until the rest fits after "…".
  const wxString ellipsis = wxString::FromUTF8("…");
  std::size_t from = 0;
  std::size_t to = text.length();
  // A binary search that works because dropping more characters never makes the text wider. Fewer
  // than `from` dropped is known not to fit; `to` dropped fits or is the whole text. If 4 of 10
  // must go, the tries are 5 (fits), 2 (does not), 4 (fits) and 3 (does not), ending at 4. If
  // nothing fits, the ellipsis stands alone.
  while (from < to) {  // the fewest dropped that fit
    const std::size_t mid = (from + to) / 2;
    if (dc.GetTextExtent(ellipsis + text.Mid(mid)).x <= width) {
      to = mid;
    } else {
      from = mid + 1;
    }
  }
  return (ellipsis + text.Mid(from)).utf8_string();
}

std::string ConcordancePage::middle_fitted(const std::string& text, long column) const {
  const int width = list->GetColumnWidth(column) - FromDIP(12);
  if (width <= 0) return text;
  wxClientDC dc(list);
  dc.SetFont(list->GetFont());
  // The end of a name tells files apart: the middle goes.
  wxString fitted = wxControl::Ellipsize(wxString::FromUTF8(text), dc, wxELLIPSIZE_MIDDLE, width);
  // One ellipsis character, as Left's cut shows it (and no narrower).
  if (fitted.length() != wxString::FromUTF8(text).length()) fitted.Replace("...", wxString::FromUTF8("…"), false);
  return fitted.utf8_string();
}

// Gives the last column the width the others leave, but at least 120. With 1,200 in view and 770
// taken it gets 430; with 1,150 taken it would get 50, so it gets 120 and the list scrolls
// sideways.
void ConcordancePage::fill_last_column() {
  const int count = list->GetColumnCount();
  if (count == 0) return;
  int others = 0;
  for (int c = 0; c + 1 < count; ++c) others += list->GetColumnWidth(c);
  const int left = list->GetClientSize().x - others;
  const int least = FromDIP(120);
  // A width that is already right is not set again, so a size event that leads back here settles
  // without another change.
  if (list->GetColumnWidth(count - 1) != std::max(left, least)) {
    list->SetColumnWidth(count - 1, std::max(left, least));
  }
}

std::vector<std::string> ConcordancePage::shown_row(long row) const {
  std::vector<std::string> cells;
  if (!result_ || row < 0 || static_cast<std::size_t>(row) >= order_.size()) return cells;
  // Goes by the list's present columns, so the tag columns of this result are included.
  for (long c = file_column; c < list->GetColumnCount(); ++c) {
    cells.push_back(cell(order_[static_cast<std::size_t>(row)], c));
  }
  return cells;
}

// Turns the book to the working page first, then asks it for the line. The working page may
// already be gone when the window closes, hence the check of annotator_.
void ConcordancePage::show_in_preview(long row) {
  if (!result_ || !annotator_ || row < 0 ||
      static_cast<std::size_t>(row) >= order_.size()) {
    return;
  }
  const sorvika::Hit& hit = result_->concordance.hits[order_[static_cast<std::size_t>(row)]];
  if (hit.file >= result_->names.size()) return;
  if (auto* book = wxDynamicCast(GetParent(), wxBookCtrlBase)) {
    const int at = book->FindPage(annotator_.get());
    if (at != wxNOT_FOUND) book->SetSelection(static_cast<std::size_t>(at));
  }
  // Uses the folder and name stored with the search, so the hit's own file is shown even if other
  // files have been chosen since.
  annotator_->show_line(result_->dir, result_->names[hit.file], hit.line);
}

// A hit's place is its word number divided by the file's words: in a file of 2,000 words, word 500
// is at 0.25 and word 1,000 at 0.5, so a click at 0.4 picks the second. Of two equally near, the
// one higher in the list wins.
void ConcordancePage::pick_in_plot(std::size_t file, double at) {
  if (!result_ || file >= result_->concordance.file_words.size()) return;
  const double words = static_cast<double>(result_->concordance.file_words[file]);
  // A file without words has no places, and dividing by its count would be meaningless.
  if (words <= 0) return;
  // The listed hit of that file nearest the place clicked.
  long best = -1;
  // More than any two places between 0 and 1 can differ, so the file's first listed hit is always
  // taken to begin with.
  double distance = 2;
  for (std::size_t row = 0; row < order_.size(); ++row) {
    const sorvika::Hit& hit = result_->concordance.hits[order_[row]];
    if (hit.file != file) continue;
    const double d = std::abs(static_cast<double>(hit.word) / words - at);
    if (d < distance) {
      distance = d;
      best = static_cast<long>(row);
    }
  }
  // The plot has every hit but the list may not, so a file can show marks and still have no row to
  // select.
  if (best < 0) return;
  // Clears the old selection first, so that the picked row ends up the only one selected.
  for (long r = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r != -1;
       r = list->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    list->SetItemState(r, 0, wxLIST_STATE_SELECTED);
  }
  list->SetItemState(best, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list->EnsureVisible(best);
}

void ConcordancePage::save_plot_click() {
  guarded(to_status, [&] {
    if (!result_ || !result_->plot || running()) return;
    const std::optional<std::string> path = plot_chooser(this);
    if (!path) return;
    const std::filesystem::path target = sorvika::path_from_utf8(*path);
    // Checked before anything is written: a plot must not overwrite a text it was made from. The
    // exception leaves through guarded, which reports it in the status line.
    if (sorvika::is_one_of_inputs(target, result_->inputs)) {
      throw sorvika::OutputError(sorvika::in_quotes(*path) +
                                 " is one of the files read, so it was not replaced. Save the "
                                 "plot under another name.");
    }
    std::string bytes;
    // The name's ending decides the format, whatever its case: "plot.PNG" gives a PNG, and any
    // other ending, or none, gives SVG.
    if (sorvika::fold_ascii_case(*path).ends_with(".png")) {
      const wxImage image = plot->picture(FromDIP(900)).ConvertToImage();
      // wxImage keeps three bytes for each pixel, red, green and blue, without padding between
      // rows: 900 by 400 pixels are 1,080,000 bytes.
      bytes = sorvika::png_bytes(
          static_cast<std::uint32_t>(image.GetWidth()), static_cast<std::uint32_t>(image.GetHeight()),
          std::string_view(reinterpret_cast<const char*>(image.GetData()),
                           static_cast<std::size_t>(image.GetWidth()) * image.GetHeight() * 3));
    } else {
      bytes = result_->plot->svg();
    }
    // Opened only once the whole picture is in memory, so a failure while drawing or encoding it
    // never reaches the target.
    sorvika::AtomicFile file(target);
    file.write(bytes);
    file.commit();
    show_status("Saved the plot to " + sorvika::in_quotes(*path) + ".");
  });
}

std::optional<std::string> choose_plot_with_dialog(wxWindow* parent) {
  return choose_path_with_dialog(parent, "Save the plot as", "plot.svg",
                                 {{"SVG pictures (*.svg)", ".svg"},
                                  {"PNG pictures (*.png)", ".png"}});
}

// Saves in one of two ways. If the list holds every hit, the table is written at once from the
// hits as they are sorted; otherwise a job sorts and writes them from the spool, and the page
// stays usable meanwhile.
void ConcordancePage::save_click() {
  guarded(to_status, [&] {
    if (!result_ || running()) return;
    const std::optional<std::string> path = ask_save_path("concordance.csv");
    if (!path) return;
    const std::uint64_t total = result_->concordance.total_hits;
    // Captures copies of the path and the total, because the job's last step calls it after this
    // handler has returned.
    const auto saved = [this, path, total](std::size_t cut) {
      std::string text = "Saved " + hits_text(total) + " to " + sorvika::in_quotes(*path) + ".";
      if (cut > 0) text.append(" ").append(sorvika::cut_cells_note(cut));
      show_status(text);
    };
    if (total <= result_->concordance.hits.size()) {
      saved(sorvika::save_table(sorvika::concordance_table(result_->concordance),
                                sorvika::path_from_utf8(*path), result_->inputs));
      return;
    }
    // More than the list holds: every hit, sorted from the spool on disk
    // by the worker.
    show_status("Saving " + hits_text(total) + "......");
    // The job's own hold on the Result, and the order as it is now. The job reads the spool, the
    // inputs and the column and file names, none of which sort_by changes, so sorting the list
    // meanwhile does not disturb the save.
    auto result = result_;
    const sorvika::HitOrder order = hit_order(sort_column_);
    struct Outcome {
      std::size_t cut = 0;
      std::string error;  // a save that failed leaves the list as it was
    };
    // Shared by the work and the step after it: the work leaves its outcome here, and the page
    // reads it when the work is done.
    auto outcome = std::make_shared<Outcome>();
    // The inputs are empty because no file is searched again; the spool already has all the hits.
    start_looked(StudyInputs{},
                 [result, path, order, outcome](const StudyInputs&, std::stop_token stop,
                                               sorvika::RunProgress&) {
                   try {
                     const auto table = sorvika::open_saved_table(
                         sorvika::concordance_header(result->concordance.columns),
                         sorvika::path_from_utf8(*path), result->inputs);
                     sorvika::HitRows rows(*table, result->concordance.files);
                     result->spool->each(order, [&](const sorvika::Hit& hit) { rows.write(hit); },
                                         stop);
                     // Reached only when every row has been written. A stop or an error leaves the
                     // block earlier, so an incomplete table is not committed.
                     outcome->cut = table->commit();
                   } catch (const sorvika::Stopped&) {
                   } catch (const sorvika::Error& e) {
                     outcome->error = e.what();
                   }
                 },
                 [this, saved, outcome](bool stopped) {
                   if (stopped) {
                     show_status("Saving stopped; nothing was saved.");
                   } else if (!outcome->error.empty()) {
                     // The failure was caught in the job and kept as text, so it is reported from
                     // here, where widgets may be used.
                     show_status(outcome->error);
                     report_error(outcome->error);
                   } else {
                     saved(outcome->cut);
                   }
                   save_button->Enable(result_ != nullptr);
                 });
  });
}
