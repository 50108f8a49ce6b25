// ferrolo: the window front-end that starts the loader through ferrolo.sh.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include <QApplication>

#include "ferrolo_form_qt.h"
#include "machine_ports.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so that it needs no display.
  const gui::WindowStart start = gui::CheckWindowStart(
      "ferrolo", {argv + 1, argv + argc}, true, [](const std::string& path) { return access(path.c_str(), F_OK) == 0; });
  switch (start.kind) {
    case gui::WindowStart::kHelp: std::fputs(gui::WindowUsage("ferrolo", true).c_str(), stdout); return 0;
    case gui::WindowStart::kVersion: std::printf("%s %s\n", "ferrolo", SERIAL_TOOLS_VERSION); return 0;
    case gui::WindowStart::kRefused: std::fprintf(stderr, "%s\n", start.message.c_str()); return 1;
    case gui::WindowStart::kRun: break;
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
