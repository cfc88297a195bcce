// SDL2 under the program's window, event, sound and timing calls.
#include "plat/sdl/sdl.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace plat::sdl {

// Owns the SDL window. The cached flag is compared with the real one in poll_event, which is how a
// fullscreen change is noticed.
struct Window {
  SDL_Window* window = nullptr;
  bool fullscreen = false;  // the flag as last seen, for FullscreenChanged
};

// One playback device with its volume. gain is atomic so it can be set while another thread queues
// sound; scratch is reused by each put_audio_stream_data call, so those calls must not overlap on
// one stream.
struct AudioStream {
  SDL_AudioDeviceID device = 0;
  std::atomic<float> gain{1.0f};
  std::vector<int16_t> scratch;
};

// Starts each wanted subsystem separately, so a machine without sound still gets its video. The
// result holds the flags that came up, and errors joins the failures with "; " between them.
uint32_t init(uint32_t wanted, std::string& errors) {
  struct Part {
    uint32_t flag;
    Uint32 sdl;
    const char* name;
  };
  static const Part kParts[] = {
      {kAudio, SDL_INIT_AUDIO, "audio"},
      {kVideo, SDL_INIT_VIDEO, "video"},
      {kJoystick, SDL_INIT_JOYSTICK, "joystick"},
      {kHaptic, SDL_INIT_HAPTIC, "haptic"},
      {kGamepad, SDL_INIT_GAMECONTROLLER, "gamepad"},
  };
  // Hints go in before the subsystems start, so they hold from the beginning: the screen saver
  // stays off, and joystick events arrive without window focus.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  uint32_t up = 0;
  errors.clear();
  for (const Part& p : kParts) {
    if (!(wanted & p.flag)) continue;
    if (SDL_InitSubSystem(p.sdl) == 0) {
      up |= p.flag;
    } else {
      if (!errors.empty()) errors += "; ";
      errors += std::string(p.name) + ": " + SDL_GetError();
    }
  }
  return up;
}

void quit() { SDL_Quit(); }
std::string get_error() { return SDL_GetError(); }
uint64_t performance_counter() { return SDL_GetPerformanceCounter(); }
uint64_t performance_frequency() { return SDL_GetPerformanceFrequency(); }
void delay(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// On the performance counter, the clock the callers' deadlines come from.
void delay_precise(uint64_t ns) {
  const uint64_t freq = SDL_GetPerformanceFrequency();
  const uint64_t start = SDL_GetPerformanceCounter();
  // The product needs 128 bits: at a 1 GHz counter it passes 64 bits after about 18 seconds. At 10
  // MHz, 16 ms gives 160000 ticks.
  const uint64_t ticks = uint64_t((unsigned __int128)ns * freq / 1000000000u);
  // A sleep can overrun, so the last millisecond is spent yielding in a loop. Of 160000 ticks at
  // 10 MHz, about 150000 are slept and 10000 are polled.
  const uint64_t margin = freq / 1000;  // about 1 ms
  uint64_t done = SDL_GetPerformanceCounter() - start;
  // Written as a sum, because ticks - done - margin would wrap around for a delay shorter than the
  // margin.
  if (ticks > done + margin) {
    uint64_t sleep_ticks = ticks - done - margin;
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(uint64_t((unsigned __int128)sleep_ticks * 1000000000u / freq)));
  }
  while (SDL_GetPerformanceCounter() - start < ticks) std::this_thread::yield();
}

Window* create_window(const std::string& title, int width, int height, uint32_t flags) {
  Uint32 f = 0;
  if (flags & kWindowVulkan) f |= SDL_WINDOW_VULKAN;
  if (flags & kWindowHighPixelDensity) f |= SDL_WINDOW_ALLOW_HIGHDPI;
  if (flags & kWindowResizable) f |= SDL_WINDOW_RESIZABLE;
  // The desktop variant keeps the current display mode and stretches the window over it.
  if (flags & kWindowFullscreen) f |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, f);
  // SDL's error text is left in place for get_error.
  if (!w) return nullptr;
  Window* out = new Window;
  out->window = w;
  // Taken from the window rather than from the request, so the first size event does not report a
  // change that never happened.
  out->fullscreen = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;
  return out;
}

void destroy_window(Window* w) {
  if (!w) return;
  SDL_DestroyWindow(w->window);
  delete w;
}

void set_window_title(Window* w, const std::string& title) { SDL_SetWindowTitle(w->window, title.c_str()); }

bool set_window_fullscreen(Window* w, bool on) {
  // The cached flag is left alone on purpose: the difference makes poll_event report
  // FullscreenChanged.
  return SDL_SetWindowFullscreen(w->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool window_fullscreen(Window* w) { return (SDL_GetWindowFlags(w->window) & SDL_WINDOW_FULLSCREEN) != 0; }

void window_size(Window* w, int& width, int& height) { SDL_GetWindowSize(w->window, &width, &height); }

void window_size_in_pixels(Window* w, int& width, int& height) {
  // Measured in pixels, which on a high-density display can be more than the units of window_size.
  SDL_Vulkan_GetDrawableSize(w->window, &width, &height);
}

// Pixels per window unit, from the widths alone: 2560 pixels across a 1280-unit window give 2.0. A
// window without a width gives 1.0, which also avoids dividing by zero.
float window_pixel_density(Window* w) {
  int ww = 0, wh = 0, pw = 0, ph = 0;
  window_size(w, ww, wh);
  window_size_in_pixels(w, pw, ph);
  if (ww <= 0 || pw <= 0) return 1.0f;
  return float(pw) / float(ww);
}

std::vector<const char*> vulkan_instance_extensions(Window* w) {
  unsigned n = 0;
  std::vector<const char*> names;
  // The first call only asks for the count, and the second fills an array of that size.
  if (!SDL_Vulkan_GetInstanceExtensions(w->window, &n, nullptr)) return names;
  names.resize(n);
  if (!SDL_Vulkan_GetInstanceExtensions(w->window, &n, names.data())) names.clear();
  // Trims the list if the second call reported fewer names; after a failure the list is empty and
  // stays so.
  names.resize(std::min<size_t>(n, names.size()));
  return names;
}

bool vulkan_create_surface(Window* w, VkInstance instance, VkSurfaceKHR* surface) {
  // Both the result and the handle are checked, so true means that surface holds a usable handle.
  return SDL_Vulkan_CreateSurface(w->window, instance, surface) == SDL_TRUE && *surface != VK_NULL_HANDLE;
}

void show_cursor() { SDL_ShowCursor(SDL_ENABLE); }
void hide_cursor() { SDL_ShowCursor(SDL_DISABLE); }
void start_text_input() { SDL_StartTextInput(); }
void stop_text_input() { SDL_StopTextInput(); }

// Translates queued SDL events until one has a counterpart here, and returns it. False means the
// queue is empty, so callers loop until then. With a null window, size changes are skipped.
bool poll_event(Window* w, Event& e) {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    // Each event starts from defaults, so no field is left over from the one before.
    e = Event{};
    switch (ev.type) {
      case SDL_QUIT: e.type = EventType::Quit; return true;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        e.type = ev.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
        // The back key of Android devices acts as Escape, and the key name below follows the
        // replaced code.
        e.keycode = ev.key.keysym.sym == SDLK_AC_BACK ? SDLK_ESCAPE : ev.key.keysym.sym;
        e.key = SDL_GetKeyName(e.keycode);
        e.repeat = ev.key.repeat != 0;
        e.alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
        return true;
      case SDL_TEXTINPUT:
        e.type = EventType::TextInput;
        e.text = ev.text.text;
        return true;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && w) {
          // A fullscreen change arrives as a size change; the window's flags tell which.
          bool full = window_fullscreen(w);
          if (full != w->fullscreen) {
            // Must be updated before the event is queued again: the second pass then finds no
            // difference and reports PixelSizeChanged. Otherwise the same event would circle
            // forever.
            w->fullscreen = full;
            SDL_Event again = ev;
            SDL_PushEvent(&again);  // the pixel-size change follows
            e.type = EventType::FullscreenChanged;
            e.fullscreen = full;
            return true;
          }
          e.type = EventType::PixelSizeChanged;
          // Asked from the window, since the event itself carries window units and not pixels.
          window_size_in_pixels(w, e.width, e.height);
          return true;
        }
        continue;
      case SDL_MOUSEMOTION:
        e.type = EventType::MouseMotion;
        e.x = float(ev.motion.x);
        e.y = float(ev.motion.y);
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        e.type = ev.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseButtonDown : EventType::MouseButtonUp;
        e.button = ev.button.button;
        e.x = float(ev.button.x);
        e.y = float(ev.button.y);
        return true;
      case SDL_CONTROLLERDEVICEADDED:
        e.type = EventType::GamepadAdded;
        // An added device is named by its index, which open_pad takes. Removal and input events
        // carry the instance id instead, which pad_id returns.
        e.index = ev.cdevice.which;
        return true;
      case SDL_CONTROLLERDEVICEREMOVED:
        e.type = EventType::GamepadRemoved;
        e.id = ev.cdevice.which;
        return true;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP: {
        e.type = ev.type == SDL_CONTROLLERBUTTONDOWN ? EventType::GamepadButtonDown : EventType::GamepadButtonUp;
        e.id = ev.cbutton.which;
        e.button = ev.cbutton.button;
        const char* n = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(ev.cbutton.button));
        // SDL gives null for a button it has no name for, which a std::string cannot be built
        // from.
        e.button_name = n ? n : "";
        return true;
      }
      case SDL_CONTROLLERAXISMOTION: {
        e.type = EventType::GamepadAxis;
        e.id = ev.caxis.which;
        e.button = ev.caxis.axis;
        const char* n = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(ev.caxis.axis));
        e.button_name = n ? n : "";
        e.axis_value = ev.caxis.value;
        return true;
      }
      case SDL_JOYDEVICEADDED:
        e.type = EventType::JoystickAdded;
        e.index = ev.jdevice.which;
        return true;
      case SDL_JOYDEVICEREMOVED:
        e.type = EventType::JoystickRemoved;
        e.id = ev.jdevice.which;
        return true;
      case SDL_JOYAXISMOTION:
        e.type = EventType::JoystickAxis;
        e.id = ev.jaxis.which;
        e.button = ev.jaxis.axis;
        e.axis_value = ev.jaxis.value;
        return true;
      case SDL_JOYHATMOTION:
        e.type = EventType::JoystickHat;
        e.id = ev.jhat.which;
        e.button = ev.jhat.hat;
        // A hat's value is a bit mask of directions, not a position along an axis.
        e.axis_value = ev.jhat.value;
        return true;
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        e.type = ev.type == SDL_JOYBUTTONDOWN ? EventType::JoystickButtonDown : EventType::JoystickButtonUp;
        e.id = ev.jbutton.which;
        e.button = ev.jbutton.button;
        return true;
      case SDL_DROPFILE:
        e.type = EventType::DropFile;
        if (ev.drop.file) {
          e.text = ev.drop.file;
          // In SDL2 the receiver of a drop event owns its text, so it is freed once copied.
          SDL_free(ev.drop.file);
        }
        return true;
      case SDL_APP_WILLENTERBACKGROUND: e.type = EventType::WillEnterBackground; return true;
      case SDL_APP_DIDENTERFOREGROUND: e.type = EventType::DidEnterForeground; return true;
      default: continue;
    }
  }
  return false;
}

namespace {
// Atomic because SDL may run the watch on a different thread from the one that set it.
std::atomic<LifecycleWatch> g_watch{nullptr};

// SDL calls this while the event is being delivered, before poll_event could return it. A mobile
// system may suspend the program before its main loop runs again, so the callback must do its work
// at once, on whatever thread it is called.
int lifecycle_filter(void*, SDL_Event* ev) {
  LifecycleWatch fn = g_watch.load();
  if (!fn) return 1;
  if (ev->type == SDL_APP_WILLENTERBACKGROUND) fn(EventType::WillEnterBackground);
  if (ev->type == SDL_APP_DIDENTERFOREGROUND) fn(EventType::DidEnterForeground);
  return 1;
}
}  // namespace

void add_lifecycle_watch(LifecycleWatch fn) {
  // Stored before the watch is registered, so the first event already finds the callback.
  g_watch.store(fn);
  SDL_AddEventWatch(lifecycle_filter, nullptr);
}

// The indices used by the program are cast straight to SDL's enums, so a mismatch in counts or
// stick buttons must stop the build.
static_assert(SDL_CONTROLLER_AXIS_MAX == kGamepadAxes && SDL_CONTROLLER_BUTTON_MAX == kGamepadButtons);
static_assert(SDL_CONTROLLER_BUTTON_LEFTSTICK == kGamepadLeftStick &&
              SDL_CONTROLLER_BUTTON_RIGHTSTICK == kGamepadRightStick);

// One open device. A non-null gamepad selects SDL's mapped layout in the pad functions; otherwise
// they use the joystick's raw controls.
struct Pad {
  SDL_GameController* gamepad = nullptr;
  SDL_Joystick* joystick = nullptr;  // the gamepad's own joystick, or the joystick opened
};

bool is_gamepad(int index) { return SDL_IsGameController(index) == SDL_TRUE; }

// Takes a device index, not an instance id. A device with a known mapping is opened as a gamepad,
// anything else as a plain joystick; null means that neither opened.
Pad* open_pad(int index) {
  Pad* p = new Pad;
  if (is_gamepad(index)) {
    p->gamepad = SDL_GameControllerOpen(index);
    if (p->gamepad) p->joystick = SDL_GameControllerGetJoystick(p->gamepad);
  } else {
    p->joystick = SDL_JoystickOpen(index);
  }
  // Covers a failed open of either kind, as well as a gamepad that yields no joystick.
  if (!p->joystick) {
    if (p->gamepad) SDL_GameControllerClose(p->gamepad);
    delete p;
    return nullptr;
  }
  return p;
}

void close_pad(Pad* p) {
  if (!p) return;
  // A gamepad's joystick is closed along with it, so only a separately opened joystick is closed
  // by itself.
  if (p->gamepad) SDL_GameControllerClose(p->gamepad);
  else if (p->joystick) SDL_JoystickClose(p->joystick);
  delete p;
}

// The same number that events carry in id, so an event can be matched to its open pad.
int32_t pad_id(Pad* p) { return SDL_JoystickInstanceID(p->joystick); }
bool pad_is_gamepad(Pad* p) { return p->gamepad != nullptr; }

std::string pad_name(Pad* p) {
  const char* n = p->gamepad ? SDL_GameControllerName(p->gamepad) : SDL_JoystickName(p->joystick);
  return n ? n : "";
}

// Gamepads report the full mapped layout, whether or not the device has each control.
int pad_axis_count(Pad* p) { return p->gamepad ? kGamepadAxes : SDL_JoystickNumAxes(p->joystick); }
int pad_button_count(Pad* p) { return p->gamepad ? kGamepadButtons : SDL_JoystickNumButtons(p->joystick); }
// A mapped gamepad delivers its directional pad as buttons, so it has no hats.
int pad_hat_count(Pad* p) { return p->gamepad ? 0 : SDL_JoystickNumHats(p->joystick); }

int16_t pad_axis(Pad* p, int i) {
  if (p->gamepad) return SDL_GameControllerGetAxis(p->gamepad, SDL_GameControllerAxis(i));
  return SDL_JoystickGetAxis(p->joystick, i);
}

bool pad_button(Pad* p, int i) {
  if (p->gamepad) return SDL_GameControllerGetButton(p->gamepad, SDL_GameControllerButton(i)) != 0;
  return SDL_JoystickGetButton(p->joystick, i) != 0;
}

uint8_t pad_hat(Pad* p, int i) { return p->gamepad ? 0 : SDL_JoystickGetHat(p->joystick, i); }

// Takes SDL's mapping names, such as "a" or "start", and gives an index that pad_button accepts,
// or -1 for an unknown name.
int gamepad_button_from_string(const std::string& name) {
  SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name.c_str());
  return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : int(b);
}

int gamepad_axis_from_string(const std::string& name) {
  SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name.c_str());
  return a == SDL_CONTROLLER_AXIS_INVALID ? -1 : int(a);
}

// Queues a made-up key event that comes back out of poll_event like a real one, with no modifier
// and no repeat.
bool push_key(int32_t keycode, bool down) {
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.timestamp = SDL_GetTicks();
  ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  ev.key.keysym.sym = SDL_Keycode(keycode);
  ev.key.keysym.scancode = SDL_GetScancodeFromKey(SDL_Keycode(keycode));
  ev.key.keysym.mod = KMOD_NONE;
  // SDL returns 1 only when the event was queued; 0 means a filter dropped it, and a negative
  // number is an error.
  return SDL_PushEvent(&ev) == 1;
}

// Announces a device by index as if it had just been plugged in. Types other than the two added
// events are refused.
bool push_device_added(EventType type, int index) {
  SDL_Event ev{};
  if (type == EventType::JoystickAdded) ev.type = SDL_JOYDEVICEADDED;
  else if (type == EventType::GamepadAdded) ev.type = SDL_CONTROLLERDEVICEADDED;
  else return false;
  ev.jdevice.timestamp = SDL_GetTicks();
  // The controller device event has the same layout as the joystick one, so poll_event finds this
  // index through either member.
  ev.jdevice.which = index;
  return SDL_PushEvent(&ev) == 1;
}

// Simulates the start button through the normal event path; the id of -1 matches no opened pad.
bool push_pad_start(bool down) {
  SDL_Event ev{};
  ev.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  ev.cbutton.timestamp = SDL_GetTicks();
  ev.cbutton.which = -1;  // no real pad
  ev.cbutton.button = SDL_CONTROLLER_BUTTON_START;
  ev.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return SDL_PushEvent(&ev) == 1;
}

// Gives the byte lengths of consecutive pieces, which add up to the whole text; an empty text
// gives none. max_bytes must be above 0, or the loop would not advance. For the bytes 61 C3 A9 and
// a limit of 2, the cut would fall inside the two-byte character, so the pieces are 1 and 2.
std::vector<size_t> split_text(const std::string& text, size_t max_bytes) {
  std::vector<size_t> pieces;
  size_t at = 0;
  while (at < text.size()) {
    size_t n = std::min(max_bytes, text.size() - at);
    if (at + n < text.size()) {
      // Back off continuation bytes so the next piece starts on a lead byte.
      size_t k = n;
      while (k > 0 && (uint8_t(text[at + k]) & 0xC0) == 0x80) --k;
      // If only continuation bytes were found, there is no better place to cut, and the full n
      // keeps the loop moving.
      if (k > 0) n = k;
    }
    pieces.push_back(n);
    at += n;
  }
  return pieces;
}

bool push_text(const std::string& text) {
  SDL_Event ev{};
  // One byte of the event's fixed array is kept for the terminating zero.
  const size_t room = sizeof ev.text.text - 1;
  bool ok = true;
  size_t at = 0;
  for (size_t n : split_text(text, room)) {
    ev = SDL_Event{};
    ev.type = SDL_TEXTINPUT;
    ev.text.timestamp = SDL_GetTicks();
    std::memcpy(ev.text.text, text.data() + at, n);
    ev.text.text[n] = 0;
    at += n;
    // The push stands before the && so that later pieces are still sent after one has failed.
    ok = SDL_PushEvent(&ev) == 1 && ok;
  }
  return ok;
}

int32_t key_from_name(const std::string& name) {
  // An empty name gives the unknown key without asking SDL.
  return name.empty() ? SDLK_UNKNOWN : SDL_GetKeyFromName(name.c_str());
}

std::string key_name(int32_t keycode) {
  const char* n = SDL_GetKeyName(SDL_Keycode(keycode));
  return n ? n : "";
}

struct Haptic {
  SDL_Haptic* haptic = nullptr;
};

// Opens force feedback on a pad that is already open. Close the result with close_haptic before
// closing the pad, because it is built on the pad's joystick.
Haptic* open_haptic(Pad* p) {
  if (!p || SDL_JoystickIsHaptic(p->joystick) != SDL_TRUE) return nullptr;
  SDL_Haptic* h = SDL_HapticOpenFromJoystick(p->joystick);
  if (!h) return nullptr;
  return new Haptic{h};
}

void close_haptic(Haptic* h) {
  if (!h) return;
  SDL_HapticClose(h->haptic);
  delete h;
}

// Translates SDL's capability bits into the program's own flags; capabilities without a flag here
// are dropped.
uint32_t haptic_features(Haptic* h) {
  unsigned q = SDL_HapticQuery(h->haptic);
  uint32_t f = 0;
  if (q & SDL_HAPTIC_CONSTANT) f |= kHapticConstant;
  if (q & SDL_HAPTIC_SINE) f |= kHapticSine;
  if (q & SDL_HAPTIC_SPRING) f |= kHapticSpring;
  if (q & SDL_HAPTIC_GAIN) f |= kHapticGain;
  if (q & SDL_HAPTIC_AUTOCENTER) f |= kHapticAutocenter;
  return f;
}

void set_haptic_gain(Haptic* h, int percent) { SDL_HapticSetGain(h->haptic, percent); }
// A percentage of 0 switches the centring force off.
void set_haptic_autocenter(Haptic* h, int percent) { SDL_HapticSetAutocenter(h->haptic, percent); }

namespace {
// A steady force along the steering axis; the sign of level chooses the side. The zeroed struct
// means no delay and no fade, and the infinite length keeps it going until it is stopped.
SDL_HapticEffect constant_effect(int16_t level) {
  SDL_HapticEffect e{};
  e.type = SDL_HAPTIC_CONSTANT;
  e.constant.direction.type = SDL_HAPTIC_STEERING_AXIS;
  e.constant.length = SDL_HAPTIC_INFINITY;
  e.constant.level = level;
  return e;
}
SDL_HapticEffect spring_effect(int16_t c) {
  SDL_HapticEffect e{};
  e.type = SDL_HAPTIC_SPRING;
  e.condition.direction.type = SDL_HAPTIC_STEERING_AXIS;
  e.condition.length = SDL_HAPTIC_INFINITY;
  // Both sides may reach full force, so the strength is governed by the coefficients. These are
  // equal, which makes the spring symmetric around the centre.
  e.condition.right_sat[0] = 0xFFFF;
  e.condition.left_sat[0] = 0xFFFF;
  e.condition.right_coeff[0] = c;
  e.condition.left_coeff[0] = c;
  return e;
}
SDL_HapticEffect sine_effect(uint16_t period, int16_t magnitude) {
  SDL_HapticEffect e{};
  e.type = SDL_HAPTIC_SINE;
  e.periodic.direction.type = SDL_HAPTIC_STEERING_AXIS;
  e.periodic.length = SDL_HAPTIC_INFINITY;
  // The period is in milliseconds, so 50 means 20 waves a second.
  e.periodic.period = period;
  e.periodic.magnitude = magnitude;
  return e;
}
}  // namespace

// Loads the effect into the device without starting it. The returned id is what the update, run
// and stop calls take; a negative value means failure.
int create_constant_effect(Haptic* h, int16_t level) {
  SDL_HapticEffect e = constant_effect(level);
  return SDL_HapticNewEffect(h->haptic, &e);
}
int create_spring_effect(Haptic* h, int16_t c) {
  SDL_HapticEffect e = spring_effect(c);
  return SDL_HapticNewEffect(h->haptic, &e);
}
int create_sine_effect(Haptic* h, uint16_t period, int16_t magnitude) {
  SDL_HapticEffect e = sine_effect(period, magnitude);
  return SDL_HapticNewEffect(h->haptic, &e);
}
// SDL replaces all of an effect's parameters at once, so the complete effect is built again with
// the new level. The id must come from create_constant_effect, since an effect cannot change its
// type.
bool update_constant_effect(Haptic* h, int id, int16_t level) {
  SDL_HapticEffect e = constant_effect(level);
  return SDL_HapticUpdateEffect(h->haptic, id, &e) == 0;
}
bool update_spring_effect(Haptic* h, int id, int16_t c) {
  SDL_HapticEffect e = spring_effect(c);
  return SDL_HapticUpdateEffect(h->haptic, id, &e) == 0;
}
bool update_sine_effect(Haptic* h, int id, uint16_t period, int16_t magnitude) {
  SDL_HapticEffect e = sine_effect(period, magnitude);
  return SDL_HapticUpdateEffect(h->haptic, id, &e) == 0;
}
// One iteration is enough, as the effects built here have infinite length.
void run_haptic_effect(Haptic* h, int id) { SDL_HapticRunEffect(h->haptic, id, 1); }
void stop_haptic_effect(Haptic* h, int id) { SDL_HapticStopEffect(h->haptic, id); }
void stop_haptic_effects(Haptic* h) { SDL_HapticStopAll(h->haptic); }

void rumble_gamepad(Pad* p, uint16_t low, uint16_t high, uint32_t ms) {
  // Null pads and plain joysticks are passed over silently. A new call replaces the rumble in
  // progress, so two zero strengths stop it.
  if (p && p->gamepad) SDL_GameControllerRumble(p->gamepad, low, high, ms);
}

// Describes the attached devices without keeping them open. Mapped gamepads need only their name,
// so their control counts stay at the defaults; a joystick must be opened briefly to be counted.
std::vector<Device> list_devices() {
  std::vector<Device> out;
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    Device d;
    if (SDL_IsGameController(i)) {
      d.gamepad = true;
      const char* name = SDL_GameControllerNameForIndex(i);
      d.name = name ? name : "";
    } else if (SDL_Joystick* j = SDL_JoystickOpen(i)) {
      const char* name = SDL_JoystickName(j);
      d.name = name ? name : "";
      d.axes = SDL_JoystickNumAxes(j);
      d.buttons = SDL_JoystickNumButtons(j);
      d.hats = SDL_JoystickNumHats(j);
      // SDL counts the opens of a joystick, so this does not close one that a Pad is still using.
      SDL_JoystickClose(j);
    } else {
      // A device that cannot be opened is left out, so a position in the result may differ from
      // SDL's device index.
      continue;
    }
    out.push_back(d);
  }
  return out;
}

AudioStream* open_audio_stream(int rate, int channels, std::string& error) {
  if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO)) {
    error = "the audio subsystem did not start";
    return nullptr;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = Uint8(channels);
  want.samples = 1024;  // a small device buffer: the queue holds the rest
  // Without a callback the device plays from a queue, which put_audio_stream_data fills.
  want.callback = nullptr;
  // The final 0 allows no change of format, so SDL converts for the hardware and callers can keep
  // to the rate and channels they asked for. The device starts paused until resume_audio_stream.
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) {
    error = SDL_GetError();
    return nullptr;
  }
  AudioStream* s = new AudioStream;
  s->device = dev;
  return s;
}

void resume_audio_stream(AudioStream* s) {
  if (s) SDL_PauseAudioDevice(s->device, 0);
}

void set_audio_stream_gain(AudioStream* s, float gain) {
  // Negative gains become 0, which is silence, rather than inverting the wave.
  if (s) s->gain.store(std::max(0.0f, gain));
}

// Counts bytes still waiting in the queue, not samples; callers can use it to judge how far ahead
// they are.
uint32_t audio_stream_queued(AudioStream* s) { return s ? SDL_GetQueuedAudioSize(s->device) : 0; }

// Applies the gain while queueing, so a new gain affects only data put afterwards and the caller's
// samples stay unchanged.
bool put_audio_stream_data(AudioStream* s, const int16_t* samples, uint32_t bytes) {
  if (!s) return false;
  // Two bytes make a sample, and an odd last byte is dropped: 5 bytes queue 2 samples.
  size_t n = bytes / 2;
  s->scratch.resize(n);
  scale_samples(samples, n, s->gain.load(), s->scratch.data());
  return SDL_QueueAudio(s->device, s->scratch.data(), uint32_t(n * 2)) == 0;
}

void scale_samples(const int16_t* in, size_t n, float gain, int16_t* out) {
  // At a gain of exactly 1 the samples are copied bit for bit.
  if (gain == 1.0f) {
    std::copy(in, in + n, out);
    return;
  }
  // Limited before narrowing, so loud samples flatten instead of wrapping: 30000 at gain 1.5 would
  // be 45000 and becomes 32767.
  for (size_t i = 0; i < n; ++i) out[i] = int16_t(std::clamp(std::nearbyint(float(in[i]) * gain), -32768.0f, 32767.0f));
}

void clear_audio_stream(AudioStream* s) {
  // Discards what is queued but leaves the device open and running.
  if (s) SDL_ClearQueuedAudio(s->device);
}

void destroy_audio_stream(AudioStream* s) {
  if (!s) return;
  SDL_CloseAudioDevice(s->device);
  delete s;
}

// An SDL stream with the outcome of its last trouble. Error is final, since reads and writes then
// return 0 at once; End does not block another read.
struct File {
  SDL_RWops* rw = nullptr;
  FileState state = FileState::Ok;
};

File* open_file(const std::string& path, const char* mode) {
  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), mode);
  if (!rw) return nullptr;
  File* f = new File;
  f->rw = rw;
  return f;
}

size_t read_file(File* f, void* data, size_t bytes) {
  if (!f || f->state == FileState::Error) return 0;
  // SDL2 gives 0 both at the end and on a failure; a failure sets its error text.
  SDL_ClearError();
  size_t n = SDL_RWread(f->rw, data, 1, bytes);
  // A request for 0 bytes also returns 0, so it must not count as the end of the file.
  if (n == 0 && bytes > 0) f->state = SDL_GetError()[0] ? FileState::Error : FileState::End;
  return n;
}

size_t write_file(File* f, const void* data, size_t bytes) {
  if (!f || f->state == FileState::Error) return 0;
  size_t n = SDL_RWwrite(f->rw, data, 1, bytes);
  // Any short write is an error, though the count returned still tells how much was written.
  if (n < bytes) f->state = FileState::Error;
  return n;
}

// Null counts as Error, so a failed open can be noticed through the state as well.
FileState file_state(const File* f) { return f ? f->state : FileState::Error; }

// Frees the calling thread's SDL storage. Threads that SDL did not start need this as their last
// SDL call.
void end_thread() { SDL_TLSCleanup(); }

bool close_file(File* f) {
  if (!f) return false;
  // Closing can write out buffered data, so a failed write may show up only here. The File is
  // freed either way and must not be used again.
  bool ok = SDL_RWclose(f->rw) == 0;
  delete f;
  return ok;
}

}  // namespace plat::sdl
