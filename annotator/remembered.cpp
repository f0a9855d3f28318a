#include "remembered.h"

#include <wx/app.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/log.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "errors.h"
#include "fs/paths.h"

namespace {

std::function<void(const std::string&)>& unsaved_shower() {
  static std::function<void(const std::string&)> show;
  return show;
}
bool told = false;  // one line per window: the work goes on without them

#ifndef _WIN32
// wx writes its file into the configuration folder but does not make the
// folder, which a fresh account does not have yet ($XDG_CONFIG_HOME or
// ~/.config, as the XDG rules say).
void make_settings_folder() {
  const wxFileName file = wxFileConfig::GetLocalFile(wxTheApp ? wxTheApp->GetAppName()
                                                              : wxString("sorvika"));
  std::error_code ignored;
  std::filesystem::create_directories(sorvika::path_from_utf8(file.GetPath().utf8_string()),
                                      ignored);
}
#endif

}  // namespace

void on_unsaved_settings(std::function<void(const std::string& message)> show) {
  unsaved_shower() = std::move(show);
  told = false;
}

std::string remembered(const char* key) {
  // wx would show its complaints about the file as error boxes.
  wxLogNull quiet;
  wxConfigBase* config = wxConfigBase::Get();
  if (config == nullptr) return {};
  wxString value;
  if (!config->Read(wxString::FromUTF8(key), &value)) return {};
  return value.utf8_string();
}

void remember(const char* key, const std::string& value) {
  wxLogNull quiet;
  wxConfigBase* config = wxConfigBase::Get();
  if (config == nullptr) return;
  bool saved = true;
  if (value.empty()) {
    if (config->HasEntry(wxString::FromUTF8(key))) {
      saved = config->DeleteEntry(wxString::FromUTF8(key));
    }
  } else {
    saved = config->Write(wxString::FromUTF8(key), wxString::FromUTF8(value));
  }
#ifndef _WIN32
  make_settings_folder();
#endif
  saved = config->Flush() && saved;
  if (saved) return;
#ifndef _WIN32
  // Not tried again as the program ends, where it could only complain.
  if (auto* file = dynamic_cast<wxFileConfig*>(config)) file->DisableAutoSave();
  const std::string where =
      wxFileConfig::GetLocalFile(wxTheApp ? wxTheApp->GetAppName() : wxString("sorvika"))
          .GetFullPath()
          .utf8_string();
  const std::string message =
      "Settings could not be saved: " + sorvika::in_quotes(where) + " cannot be written.";
#else
  const std::string message = "Settings could not be saved: the registry refused them.";
#endif
  if (!told && unsaved_shower()) {
    told = true;
    unsaved_shower()(message);
  }
}
