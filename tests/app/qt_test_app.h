#pragma once
// One application object for a widget test binary, the program's own class,
// on the offscreen platform so the tests need no display.
#include <QApplication>
#include <cstdlib>

#include "widgets/kv_dialogs.h"

namespace kvl::testing {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "korvel-pc-tool-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    if (std::getenv("KVL_TEST_KEEP_QPA") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new TKvApplication(argc, argv);
  }();
  return *app;
}

}  // namespace kvl::testing
