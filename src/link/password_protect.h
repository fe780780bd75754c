#pragma once
// Keeps the console password out of the settings file in clear text: it is
// sealed with libsodium's secretbox under a random key that belongs to the
// current user (a 0600 file in the user's config folder). The stored text
// starts with a marker so that a clear-text password from an older file is
// still recognised as such.
#include <filesystem>
#include <string>
#include <string_view>

namespace kvl {

inline constexpr std::u16string_view kProtectedPasswordMarker = u"{kvl-secretbox}";

// $XDG_CONFIG_HOME/korvel-pc-tool, else ~/.config/korvel-pc-tool; empty when
// neither variable gives a folder.
std::filesystem::path DefaultKeyFolder();
// The key file inside a key folder.
std::filesystem::path KeyFilePath(const std::filesystem::path& keyFolder);

bool IsProtectedPassword(std::u16string_view stored);

// Seals password into stored (marker + Base64). Creates the key file when the
// folder has none (or only a damaged one). The error never holds the password.
bool ProtectPassword(std::u16string_view password, const std::filesystem::path& keyFolder,
                     std::u16string& stored, std::string& error);

// A value without the marker is a clear-text password and comes back as it is.
// A marked value that cannot be opened (no key, another user's key, damaged
// text) reads as empty. Never creates a key.
std::u16string UnprotectPassword(std::u16string_view stored, const std::filesystem::path& keyFolder);

}  // namespace kvl
