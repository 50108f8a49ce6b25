// ferrolo: the window front-end that starts the loader through ferrolo.bat.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "ferrolo_form.h"
#include "win32_form.h"
#include "window_arguments.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // ferrolo [--device=COMn] [FILE]: a shortcut reaches a port above COM9, and
  // "Open with" or a drop on the program's icon names the file. Read as
  // UTF-16, so that a name beyond the code page arrives whole.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> words;
  for (int i = 1; wide && i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string word(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, word.data(), n, nullptr, nullptr);
    word.resize(word.size() - 1);
    words.push_back(word);
  }
  if (wide) LocalFree(wide);
  const gui::WindowArguments arguments = gui::ParseWindowArguments(words);
  TForm1 form;
  form.Device = arguments.device;
  form.File = arguments.file;
  if (!form.Create(instance, show)) return 1;
  return gui::RunMessageLoop(form.Handle());
}
