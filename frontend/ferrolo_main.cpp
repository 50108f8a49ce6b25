// ferrolo: the window front-end that starts the loader through ferrolo.bat.
#include <windows.h>

#include "ferrolo_form.h"
#include "win32_form.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  return gui::RunProgram<TForm1>(instance, show);
}
