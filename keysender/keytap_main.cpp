// keytap: sends every character typed into its box as one byte to a port.
#include <windows.h>

#include "keytap_form.h"
#include "win32_form.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  TForm1 form;
  if (!form.Create(instance, show)) return 1;
  return gui::RunMessageLoop(form.Handle());
}
