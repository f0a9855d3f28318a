// Writes what another program's window shows, as a user would read it off
// the screen: for the top-level window titled TITLE, each child control's
// class and text, one "class<TAB>text" line each, in UTF-8.
//   window_text TITLE OUT_FILE
// Exit status 1 while no such window exists.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <fstream>
#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                    static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      out.data(), n, nullptr, nullptr);
  return out;
}

BOOL CALLBACK add_control(HWND control, LPARAM lines) {
  wchar_t class_name[128] = {};
  GetClassNameW(control, class_name, 128);
  // WM_GETTEXT, unlike GetWindowText, reads controls of another process.
  const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(wcsnlen(text.c_str(), text.size()));
  auto& out = *reinterpret_cast<std::string*>(lines);
  out += utf8(class_name) + "\t";
  for (char c : utf8(text)) out += (c == '\r' || c == '\n') ? ' ' : c;
  out += "\n";
  return TRUE;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc != 3) return 2;
  HWND window = FindWindowW(nullptr, argv[1]);
  if (window == nullptr) return 1;
  std::string lines;
  EnumChildWindows(window, add_control, reinterpret_cast<LPARAM>(&lines));
  std::ofstream(argv[2], std::ios::binary) << lines;
  LocalFree(argv);
  return 0;
}
