// ferrolo: the window front-end that starts the loader through ferrolo.sh.
#include <cstdio>
#include <cstring>

#include <QApplication>

#include "ferrolo_form_qt.h"
#include "machine_ports.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so that it needs no display.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", "ferrolo", SERIAL_TOOLS_VERSION);
      return 0;
    }
  QApplication application(argc, argv);
  // ferrolo [--device=PATH] [FILE]: a file manager opens a HEX file with it.
  // The arguments as given, not through Qt's texts, which hold only names
  // valid in the locale's encoding; QApplication took its own out of argv.
  const gui::WindowArguments arguments = gui::ParseWindowArguments({argv + 1, argv + argc});
  TForm1 form(arguments.device, arguments.file, gui::MachinePorts());
  form.show();
  return application.exec();
}
