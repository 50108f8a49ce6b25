// The test runner of the in-process window tests: one application object for
// all of them, on the offscreen platform unless a display is asked for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QString runtime_dir;  // Qt wants one; a private one, removed at the end
  if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
    char name[] = "/tmp/qt-test-runtime-XXXXXX";
    if (mkdtemp(name)) {
      runtime_dir = name;
      qputenv("XDG_RUNTIME_DIR", name);
    }
  }
  int status;
  {
    QApplication application(argc, argv);
    status = RUN_ALL_TESTS();
  }
  if (!runtime_dir.isEmpty()) QDir(runtime_dir).removeRecursively();
  return status;
}
