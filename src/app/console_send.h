#pragma once
// How the main window's package commands reach the console upload: one call
// and one busy test, which tests replace with a fake uploader.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace kvl {

using TKvSendFileFn = std::function<bool(QWidget* owner, const std::filesystem::path& localPath,
                                         std::u16string_view remoteName, std::string& message)>;

// Uploads localPath into the console folder as remoteName; message holds the
// outcome on every return.
bool KvSendFileToConsole(QWidget* owner, const std::filesystem::path& localPath, std::u16string_view remoteName,
                         std::string& message);
// True while an upload runs (the console link keeps the one busy flag).
bool KvConsoleSendRunning();

// Test hook: replaces the uploader (an empty function restores the real one).
void SetSendFileToConsoleForTests(TKvSendFileFn fn);

}  // namespace kvl
