// ferrolo: the window front-end that starts the loader through ferrolo.bat.
#include <windows.h>

#include <cstdlib>

#include "ferrolo_form.h"
#include "win32_form.h"
#include "window_arguments.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // ferrolo [--device=COMn]: a shortcut reaches a port above COM9.
  TForm1 form;
  form.Device = gui::ParseWindowArguments({__argv + 1, __argv + __argc}).device;
  if (!form.Create(instance, show)) return 1;
  return gui::RunMessageLoop(form.Handle());
}
