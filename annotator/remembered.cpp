/*
 * Reads and writes single settings through the current wxConfig object, flushing after each
 * change; without such an object reads give "" and writes do nothing.
 */
#include "remembered.h"

#include <wx/config.h>

std::string remembered(const char* key) {
  wxConfigBase* config = wxConfigBase::Get();
  if (config == nullptr) return {};
  wxString value;
  if (!config->Read(wxString::FromUTF8(key), &value)) return {};
  return value.utf8_string();
}

void remember(const char* key, const std::string& value) {
  wxConfigBase* config = wxConfigBase::Get();
  if (config == nullptr) return;
  if (value.empty()) {
    config->DeleteEntry(wxString::FromUTF8(key));
  } else {
    config->Write(wxString::FromUTF8(key), wxString::FromUTF8(value));
  }
  config->Flush();
}
