// keytap: sends every character typed into its box as one byte to a port.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "keytap_form_qt.h"
#include "machine_ports.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so that it needs no display.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", "keytap", SERIAL_TOOLS_VERSION);
      return 0;
    }
  QApplication application(argc, argv);
  // keytap [--device=PATH]
  // The arguments as given, not through Qt's texts, which hold only names
  // valid in the locale's encoding; QApplication took its own out of argv.
  const gui::WindowArguments arguments = gui::ParseWindowArguments({argv + 1, argv + argc});
  TForm1 form(arguments.device, gui::MachinePorts());
  form.show();
  return application.exec();
}
