#include "console/sdl_gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace kvl {

uint8_t ScaleTriggerAxis(int16_t value) {
  return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 32767) * 255 / 32767);
}

int16_t InvertStickAxis(int16_t value) { return static_cast<int16_t>(std::min<int32_t>(32767, -static_cast<int32_t>(value))); }

namespace {

class TKvSdlGamepadSource final : public TKvGamepadSource {
 public:
  ~TKvSdlGamepadSource() override {
    if (!initialised_) return;
    for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  bool Load() override {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    initialised_ = true;
    // Only the device comings and goings are wanted from the event queue;
    // the states are read directly.
    for (Uint32 type : {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP,
                        SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP,
                        SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION, SDL_CONTROLLERTOUCHPADUP,
                        SDL_CONTROLLERSENSORUPDATE})
      SDL_EventState(type, SDL_IGNORE);
    Rescan();
    return true;
  }

  void Update() override {
    if (!initialised_) return;
    // With no controller to read, only an arrival is awaited: SDL's device
    // scan is the costly part of an update, and a fifth of a second is soon
    // enough to notice a pad being plugged in.
    if (controllers_.empty() && ++idleUpdates_ % kIdleUpdateEvery != 0) return;
    SDL_GameControllerUpdate();
    SDL_Event events[16];
    bool changed = false;
    int n;
    while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_JOYDEVICEADDED, SDL_CONTROLLERDEVICEREMAPPED)) > 0)
      changed = true;
    // Nothing else here reads SDL's queue; keep it from filling up.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (changed) Rescan();
  }

  bool GetState(int user, TKvPadState& state) override {
    if (user < 0 || user >= static_cast<int>(controllers_.size())) return false;
    SDL_GameController* c = controllers_[static_cast<size_t>(user)];
    if (!SDL_GameControllerGetAttached(c)) return false;
    static constexpr struct {
      SDL_GameControllerButton button;
      uint16_t bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDpadUp},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDpadLeft},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDpadRight},
        {SDL_CONTROLLER_BUTTON_START, kPadStart},          {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, kPadA},                  {SDL_CONTROLLER_BUTTON_B, kPadB},
        {SDL_CONTROLLER_BUTTON_X, kPadX},                  {SDL_CONTROLLER_BUTTON_Y, kPadY},
    };
    state = TKvPadState{};
    for (const auto& b : kButtons)
      if (SDL_GameControllerGetButton(c, b.button)) state.buttons = static_cast<uint16_t>(state.buttons | b.bit);
    state.leftTrigger = ScaleTriggerAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state.rightTrigger = ScaleTriggerAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    state.thumbLY = InvertStickAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    return true;
  }

 private:
  // Closes what went away and opens what arrived, keeping the order in
  // which the controllers came (that order numbers the users).
  void Rescan() {
    std::erase_if(controllers_, [](SDL_GameController* c) {
      if (SDL_GameControllerGetAttached(c)) return false;
      SDL_GameControllerClose(c);
      return true;
    });
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      if (!SDL_IsGameController(i)) continue;
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      const bool open = std::any_of(controllers_.begin(), controllers_.end(), [id](SDL_GameController* c) {
        return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id;
      });
      if (open) continue;
      if (SDL_GameController* c = SDL_GameControllerOpen(i)) controllers_.push_back(c);
    }
  }

  static constexpr unsigned kIdleUpdateEvery = 10;

  bool initialised_ = false;
  unsigned idleUpdates_ = 0;
  std::vector<SDL_GameController*> controllers_;
};

}  // namespace

std::unique_ptr<TKvGamepadSource> MakeSdlGamepadSource() { return std::make_unique<TKvSdlGamepadSource>(); }

}  // namespace kvl
