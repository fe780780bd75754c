// Korvel PC Tool: the program entry. One main window; SIGINT and SIGTERM
// close it the same way as its close button, so the sound device and the
// machine are shut down in order.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <exception>
#include <filesystem>
#include <unistd.h>

#include "widgets/kv_dialogs.h"
#include "app/main_window.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

std::filesystem::path ExecutableFolder(const char* argv0) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  kvl::TKvApplication app(argc, argv);
  try {
    kvl::TForm4Options options;
    options.executableFolder = ExecutableFolder(argv[0]);
    for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
    kvl::TForm4 form(std::move(options));

    std::unique_ptr<QSocketNotifier> notifier;
    if (::pipe(g_signalPipe) == 0) {
      notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
      QObject::connect(notifier.get(), &QSocketNotifier::activated, &form, [&form] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        form.close();
      });
      std::signal(SIGINT, OnSignal);
      std::signal(SIGTERM, OnSignal);
    }

    form.show();
    app.exec();
  } catch (const std::exception& e) {
    kvl::KvShowMessage(std::string(e.what()));
  } catch (...) {
    kvl::KvShowMessage(std::string());
  }
  return 0;
}
