// keytap: sends every character typed into its box as one byte to a port.
#include <windows.h>

#include "keytap_form.h"
#include "win32_form.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  return gui::RunProgram<TForm1>(instance, show);
}
