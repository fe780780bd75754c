#pragma once
// Game controllers through SDL2's game-controller layer, as the host input's
// gamepad service: brought up on the first poll (a failure is final),
// controllers opened and closed as they come and go, and their state given
// in XInput's terms (triggers 0..255, stick Y positive up). Background
// events are allowed: no SDL window ever has the focus here.
#include <memory>

#include "console/host_input.h"

namespace kvl {

std::unique_ptr<TKvGamepadSource> MakeSdlGamepadSource();

// SDL's trigger axis (0..32767) on XInput's 0..255 scale.
uint8_t ScaleTriggerAxis(int16_t value);
// SDL's stick Y (positive down) as XInput's (positive up).
int16_t InvertStickAxis(int16_t value);

}  // namespace kvl
