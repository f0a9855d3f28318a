// The OK button: the tagging run, on the GUI thread, with its progress in
// the status line.
#include <wx/app.h>
#include <wx/evtloop.h>

#include "annotator.h"
#include "dictionary.h"
#include "modes.h"
#include "output_name.h"
#include "paths.h"
#include "status.h"
#include "tag_run.h"

void Annotator::show_status(const std::string& text) {
  const wxString label = wxString::FromUTF8(text);
  info->SetLabelText(label);
  info->SetToolTip(label);
  info->Refresh();
  info->Update();
  // Let the label paint now; user input stays queued until the run ends.
  if (auto* loop = wxEventLoopBase::GetActive()) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
  }
}

void Annotator::tag_click(wxEvent&) {
  const sorvika::Mode mode = sorvika::mode_from_label(type->GetValue().utf8_string());
  std::vector<std::string> names;
  for (size_t i = 0; i < source->GetItemCount(); ++i) {
    names.push_back(source->_getItemText(i));
  }
  std::vector<std::string> tagged_files;
  try {
    const auto model = sorvika::load_unidic(sorvika::unidic_candidates());
    const auto tasks = sorvika::tasks_in_folder(text_dir, names);
    sorvika::run_tagging(*model, tasks, mode, 1, [&](size_t i) {
      show_status(sorvika::tagging_status(
          sorvika::join_native(text_dir, names[i])));
    });
    for (const auto& task : tasks) {
      tagged_files.push_back(sorvika::path_to_utf8(task.output.filename()));
    }
  } catch (const std::exception& e) {
    // Outputs written so far stay; the target list keeps the last run's.
    show_status(sorvika::stopped_status(e.what()));
    return;
  }
  show_status(std::string(sorvika::kTaggingComplete));
  target->SetListData(tagged_files);
  target->SetItemCount(tagged_files.size());
  target->Refresh();
}
