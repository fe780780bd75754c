#pragma once
// One QGuiApplication per test or benchmark binary, on the offscreen
// platform so no display is needed.
#include <QGuiApplication>

namespace kvl::test {

inline QGuiApplication& OffscreenGuiApp() {
  static int argc = 1;
  static char name[] = "korvel-gui-tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

}  // namespace kvl::test
