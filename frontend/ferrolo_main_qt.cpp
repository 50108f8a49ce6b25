// ferrolo: the window front-end that starts the loader through ferrolo.sh.
#include <QApplication>

#include "ferrolo_form_qt.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // ferrolo [--device=PATH] [FILE]: a file manager opens a HEX file with it.
  const gui::WindowArguments arguments = gui::ParseWindowArguments(application.arguments().mid(1));
  TForm1 form(arguments.device, arguments.file);
  form.show();
  return application.exec();
}
