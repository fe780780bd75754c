/*
 * Compile-time forwarding of media and settings operations to a machine object: a
 * requires-expression tests whether the call would compile, and if constexpr keeps the matching
 * branch. The wrappers hold no state, and callers that get a bool and a message handle a missing
 * operation like a failed one. Giving the machine a member with a fitting signature switches its
 * wrapper over with no edit here.
 */
#pragma once
// Machine operations the display simulator forwards that other parts of the
// emulator add (opening media, settings files). Each call goes straight to
// the machine's member when it exists; until then it reports that the
// operation is not available and changes nothing.
#include <cstdint>
#include <filesystem>
#include <string>

#include "emulator/korvel_emulator.h"

namespace kvl::pending {

// Begins with a space because it is appended to a phrase, as in "Saving settings is not available
// in this build."
inline constexpr const char* kNotAvailable = " is not available in this build.";

// M must stay a template parameter: for a dependent type a missing member makes the test false,
// with a fixed type it would be a compile error.
template <class M>
bool OpenMediaFile(M& m, const std::filesystem::path& path, std::string& message, uint32_t flags) {
  // The form with flags is tried first; a machine with just the two-argument form gets the call
  // without them.
  if constexpr (requires { { m.OpenMediaFile(path, message, flags) } -> std::convertible_to<bool>; })
    return m.OpenMediaFile(path, message, flags);
  else if constexpr (requires { { m.OpenMediaFile(path, message) } -> std::convertible_to<bool>; })
    return m.OpenMediaFile(path, message);
  else {
    (void)m, (void)path, (void)flags;
    message = std::string("Opening game files") + kNotAvailable;
    return false;
  }
}

template <class M>
bool LoadDefaultSettings(M& m, std::string& message) {
  if constexpr (requires { { m.LoadDefaultSettings(message) } -> std::convertible_to<bool>; })
    return m.LoadDefaultSettings(message);
  else {
    (void)m;
    message = std::string("Loading settings") + kNotAvailable;
    return false;
  }
}

template <class M>
bool SaveSettingsSlot(M& m, int32_t slot, std::string& message) {
  if constexpr (requires { { m.SaveSettingsSlot(slot, message) } -> std::convertible_to<bool>; })
    return m.SaveSettingsSlot(slot, message);
  else {
    (void)m, (void)slot;
    message = std::string("Saving settings") + kNotAvailable;
    return false;
  }
}

template <class M>
bool LoadSettingsSlot(M& m, int32_t slot, std::string& message) {
  if constexpr (requires { { m.LoadSettingsSlot(slot, message) } -> std::convertible_to<bool>; })
    return m.LoadSettingsSlot(slot, message);
  else {
    (void)m, (void)slot;
    message = std::string("Loading settings") + kNotAvailable;
    return false;
  }
}

template <class M>
void LoadFactorySettings(M& m) {
  // Has no result or message, so the caller cannot tell when nothing was loaded.
  if constexpr (requires { m.LoadFactorySettings(); }) m.LoadFactorySettings();
  else (void)m;
}

template <class M>
bool SaveGameSettings(M& m, std::string& message) {
  if constexpr (requires { { m.SaveGameSettings(message) } -> std::convertible_to<bool>; })
    return m.SaveGameSettings(message);
  else {
    (void)m;
    message = std::string("Saving game settings") + kNotAvailable;
    return false;
  }
}

template <class M>
bool LoadGameSettings(M& m, std::string& message) {
  if constexpr (requires { { m.LoadGameSettings(message) } -> std::convertible_to<bool>; })
    return m.LoadGameSettings(message);
  else {
    (void)m;
    message = std::string("Loading game settings") + kNotAvailable;
    return false;
  }
}

}  // namespace kvl::pending
