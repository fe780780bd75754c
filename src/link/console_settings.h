#pragma once
// The console connection settings (address, FTP user and password, upload
// folder), kept in section "Console" of the .ini file named after the
// executable. Nothing is cached: every user loads the file afresh.
#include <filesystem>
#include <string>

namespace kvl {

struct TConsoleSettings {
  std::u16string Host;
  std::u16string User;
  std::u16string Password;
  std::u16string RemoteDir;
};

// Where the settings live: the .ini file and the folder of the key that
// protects the password. Tests point both into a temporary folder.
struct TConsoleSettingsFiles {
  std::filesystem::path iniPath;
  std::filesystem::path keyFolder;
};

// The executable's path with the part of the file name from its last dot on
// replaced by ".ini" (".ini" appended when the name has no dot).
std::filesystem::path SettingsFilePathFor(const std::filesystem::path& executable);
// SettingsFilePathFor the running executable. Does not look for the file.
std::filesystem::path SettingsFilePath();

TConsoleSettingsFiles DefaultConsoleSettingsFiles();
// The values used for keys missing from the file.
TConsoleSettings DefaultConsoleSettings();

// Reads the four keys, each with its default when missing; a key present with
// an empty value reads as empty. Never writes. An unreadable file reads like a
// missing one.
TConsoleSettings LoadConsoleSettings();
TConsoleSettings LoadConsoleSettings(const TConsoleSettingsFiles& files);

// Writes all four keys (the password protected) and keeps the file's other
// lines. The file is replaced whole or not at all; false with a user message
// on failure.
bool SaveConsoleSettings(const TConsoleSettings& settings, std::string& message);
bool SaveConsoleSettings(const TConsoleSettings& settings, const TConsoleSettingsFiles& files,
                         std::string& message);

}  // namespace kvl
