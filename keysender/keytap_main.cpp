// keytap: sends every character typed into its box as one byte to a port.
#include <windows.h>

#include <cstdlib>

#include "keytap_form.h"
#include "win32_form.h"
#include "window_arguments.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // keytap [--device=COMn]: a shortcut reaches a port above COM9.
  TForm1 form;
  form.Device = gui::ParseWindowArguments({__argv + 1, __argv + __argc}).device;
  if (!form.Create(instance, show)) return 1;
  return gui::RunMessageLoop(form.Handle());
}
