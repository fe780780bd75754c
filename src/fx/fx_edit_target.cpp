/*
 * Passes each call of the edit target interface straight to the emulator inside a display
 * simulator, keeping no FX state of its own.
 */
#include "fx/fx_edit_target.h"

#include "console/kvl_display_sim.h"

namespace kvl {

namespace {

class TMachineFxTarget : public TKvFxEditTarget {
 public:
  explicit TMachineFxTarget(TKorvelEmulator& machine) : m_(machine) {}
  TKvFxState GetFxState() const override {
    TKvFxState s{};
    m_.GetFxState(s);
    return s;
  }
  void SetPaletteTable(const TKvFxState& state) override { m_.SetPaletteTable(state); }
  void SetShaderTable(const TKvFxState& state) override { m_.SetShaderTable(state); }
  void ApplyPalettePreset(int32_t preset, bool on, bool greyscale) override {
    m_.ApplyPalettePreset(preset, on, greyscale);
  }
  uint8_t GetPresetComponent(int32_t preset, int32_t colour, int32_t level, int32_t component) const override {
    return m_.GetPresetComponent(preset, colour, level, component);
  }
  uint8_t GetForegroundByte() const override { return m_.GetForegroundByte(); }
  void SetForegroundByte(uint8_t value) override { m_.SetForegroundByte(value); }

 private:
  // A reference, not a copy: the machine must outlive this object.
  TKorvelEmulator& m_;
};

}  // namespace

// The caller owns the returned object, but it points into displaySim, so it must be released or
// left unused once the simulator is gone.
std::unique_ptr<TKvFxEditTarget> MachineFxTarget(TKvlDisplaySim* displaySim) {
  if (displaySim == nullptr) return nullptr;
  return std::make_unique<TMachineFxTarget>(displaySim->Machine);
}

}  // namespace kvl
