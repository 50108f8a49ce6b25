// keytap: sends every character typed into its box as one byte to a port.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include <QApplication>

#include "keytap_form_qt.h"
#include "machine_ports.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so that it needs no display.
  const gui::WindowStart start = gui::CheckWindowStart(
      "keytap", {argv + 1, argv + argc}, false, [](const std::string& path) { return access(path.c_str(), F_OK) == 0; });
  switch (start.kind) {
    case gui::WindowStart::kHelp: std::fputs(gui::WindowUsage("keytap", false).c_str(), stdout); return 0;
    case gui::WindowStart::kVersion: std::printf("%s %s\n", "keytap", SERIAL_TOOLS_VERSION); return 0;
    case gui::WindowStart::kRefused: std::fprintf(stderr, "%s\n", start.message.c_str()); return 1;
    case gui::WindowStart::kRun: break;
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
