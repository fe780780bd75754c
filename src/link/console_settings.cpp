/*
 * Loads and saves the console connection settings by combining the INI reader/writer with the
 * password protection. Loading falls back to built-in defaults, key by key or as a whole, and
 * never reports an error. Saving first seals the password, then reads the existing file, changes
 * the four keys in memory and writes everything back in one step. The overloads without a file
 * argument use the .ini file named after the executable and the user's key folder.
 */
#include "link/console_settings.h"

#include <unistd.h>

#include <climits>

#include "common/file_io.h"
#include "common/text_codec.h"
#include "link/ini_file.h"
#include "link/password_protect.h"

#ifndef KVL_CONSOLE_DEFAULT_HOST
#error "KVL_CONSOLE_DEFAULT_HOST must come from the build"
#endif
#ifndef KVL_CONSOLE_FACTORY_PASSWORD
#error "KVL_CONSOLE_FACTORY_PASSWORD must come from the build"
#endif

namespace kvl {

namespace {
constexpr std::u16string_view kSection = u"Console";
}

std::filesystem::path SettingsFilePathFor(const std::filesystem::path& executable) {
  std::string name = executable.filename().string();
  // Searches the file name alone, so a dot in a folder name does not count. "tool.v2" and "tool"
  // both give "tool.ini".
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return executable.parent_path() / (name + ".ini");
}

std::filesystem::path SettingsFilePath() {
  char buffer[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length. When the
  // link cannot be read, the fallback is a relative name, looked up in the current folder.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "korvel-pc-tool.ini";
  return SettingsFilePathFor(std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))));
}

TConsoleSettingsFiles DefaultConsoleSettingsFiles() { return {SettingsFilePath(), DefaultKeyFolder()}; }

TConsoleSettings DefaultConsoleSettings() {
  return {Utf8ToUtf16(KVL_CONSOLE_DEFAULT_HOST), u"kvl", Utf8ToUtf16(KVL_CONSOLE_FACTORY_PASSWORD),
          u"/KVL_SYSTEM/LIBRARY/"};
}

TConsoleSettings LoadConsoleSettings() { return LoadConsoleSettings(DefaultConsoleSettingsFiles()); }

TConsoleSettings LoadConsoleSettings(const TConsoleSettingsFiles& files) {
  const TConsoleSettings defaults = DefaultConsoleSettings();
  TIniFile ini(files.iniPath);
  std::string error;
  // A missing file loads successfully as empty and gets its defaults from the reads below; this
  // return is for a file that exists but cannot be read.
  if (!ini.Load(error)) return defaults;
  TConsoleSettings s;
  s.Host = ini.ReadString(kSection, u"Host", defaults.Host);
  s.User = ini.ReadString(kSection, u"User", defaults.User);
  // The factory default is used in clear; only a stored value is unprotected.
  if (ini.HasKey(kSection, u"Password"))
    s.Password = UnprotectPassword(ini.ReadString(kSection, u"Password", u""), files.keyFolder);
  else
    s.Password = defaults.Password;
  s.RemoteDir = ini.ReadString(kSection, u"RemoteDir", defaults.RemoteDir);
  return s;
}

bool SaveConsoleSettings(const TConsoleSettings& settings, std::string& message) {
  return SaveConsoleSettings(settings, DefaultConsoleSettingsFiles(), message);
}

bool SaveConsoleSettings(const TConsoleSettings& settings, const TConsoleSettingsFiles& files,
                         std::string& message) {
  message.clear();
  const std::string where = FileErrorText("Could not write", files.iniPath, "");
  std::u16string protectedPassword;
  std::string error;
  // Done before the .ini file is touched, so a failure here leaves the stored settings as they
  // were.
  if (!ProtectPassword(settings.Password, files.keyFolder, protectedPassword, error)) {
    message = where + "the password could not be protected. " + error;
    return false;
  }
  TIniFile ini(files.iniPath);
  // The existing lines must be in memory first, because UpdateFile replaces the whole file. Going
  // on after a failed read would drop every other line in it.
  if (!ini.Load(error)) {
    message = where + error;
    return false;
  }
  // These calls change memory only, so a refusal halfway through leaves the file on disk
  // unchanged. WriteString gives no reason, hence the fixed text.
  if (!ini.WriteString(kSection, u"Host", settings.Host) || !ini.WriteString(kSection, u"User", settings.User) ||
      !ini.WriteString(kSection, u"Password", protectedPassword) ||
      !ini.WriteString(kSection, u"RemoteDir", settings.RemoteDir)) {
    message = where + "a value holds a line break.";
    return false;
  }
  if (!ini.UpdateFile(error)) {
    message = where + error;
    return false;
  }
  return true;
}

}  // namespace kvl
