// keytap: sends every character typed into its box as one byte to a port.
#include <QApplication>

#include "keytap_form_qt.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // keytap [--device=PATH]
  const gui::WindowArguments arguments = gui::ParseWindowArguments(application.arguments().mid(1));
  TForm1 form(arguments.device);
  form.show();
  return application.exec();
}
