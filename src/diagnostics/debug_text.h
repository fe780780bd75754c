#pragma once
// What the main window's debug panel and status bar show, as plain functions
// of the machine (read-only) and a few window facts.
#include <cstdint>
#include <string>

namespace kvl {

class TKorvelEmulator;
struct TKvSettings;

// The twelve lines of the debug panel joined by CR LF, no break after the last.
std::string BuildDebugText(const TKorvelEmulator& machine, uint32_t frameCount);

// The loader line under them; empty when there is nothing to say.
std::string BuildLoaderLine(const TKorvelEmulator& machine, bool gamepadConnected, const std::string& lastMessage);

// The panel's whole text: the debug text, then CR LF and the loader line when there is one.
std::string BuildDebugPanelText(const TKorvelEmulator& machine, uint32_t frameCount, bool gamepadConnected,
                                const std::string& lastMessage);
// The same into `out`, whose storage is reused from one call to the next.
void BuildDebugPanelText(std::string& out, const TKorvelEmulator& machine, uint32_t frameCount,
                         bool gamepadConnected, const std::string& lastMessage);

// Status bar panels 0 and 1.
std::string StatusModelText(int32_t model);
std::string StatusFxText(bool anyFxActive, bool fxOn);

// The six settings flags that change the project tree's FX captions, one bit each.
uint32_t FxFlagMask(const TKvSettings& settings);

// The "1:1" button alerts unless the picture is drawn unscaled.
inline bool OneToOneAlert(int viewportWidth, int viewportHeight) {
  return !(viewportWidth == 1024 && viewportHeight > 599);
}

}  // namespace kvl
