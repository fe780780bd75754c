#pragma once
// What the palette, shader and foreground windows need of the machine: the
// live FX state, the three setters and the presets. The windows reach the
// machine only through this, so a window test can count what they write.
#include <cstdint>
#include <memory>

#include "emulator/fx_types.h"

namespace kvl {

class TKorvelEmulator;
class TKvlDisplaySim;

class TKvFxEditTarget {
 public:
  virtual ~TKvFxEditTarget() = default;
  virtual TKvFxState GetFxState() const = 0;
  virtual void SetPaletteTable(const TKvFxState& state) = 0;
  virtual void SetShaderTable(const TKvFxState& state) = 0;
  virtual void ApplyPalettePreset(int32_t preset, bool on, bool greyscale) = 0;
  virtual uint8_t GetPresetComponent(int32_t preset, int32_t colour, int32_t level, int32_t component) const = 0;
  virtual uint8_t GetForegroundByte() const = 0;
  virtual void SetForegroundByte(uint8_t value) = 0;
};

// The running machine of a display simulator; nullptr without one.
std::unique_ptr<TKvFxEditTarget> MachineFxTarget(TKvlDisplaySim* displaySim);

}  // namespace kvl
