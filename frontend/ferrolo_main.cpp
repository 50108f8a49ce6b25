// ferrolo: the window front-end that starts the loader through ferrolo.bat.
#include <windows.h>

#include "ferrolo_form.h"
#include "win32_form.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  TForm1 form;
  if (!form.Create(instance, show)) return 1;
  return gui::RunMessageLoop(form.Handle());
}
