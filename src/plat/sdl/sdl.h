#pragma once
// The window, events, sound output and timing of the program, over SDL2. The calls are
// shaped as the program uses them: subsystems come up one by one (only video is needed),
// one Vulkan window, events in the program's own form, one queued audio output whose gain
// is applied to the samples here, and a precise delay.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat::sdl {

enum Subsystem : uint32_t { kAudio = 1, kVideo = 2, kJoystick = 4, kHaptic = 8, kGamepad = 16 };

// Initialises each wanted subsystem on its own; returns those that came up. The failures go
// into errors as "name: SDL's text" joined by "; ".
uint32_t init(uint32_t wanted, std::string& errors);
void quit();
std::string get_error();

uint64_t performance_counter();
uint64_t performance_frequency();
void delay(uint32_t ms);
// Sleeps to about 1 ms before the deadline, then yields until it.
void delay_precise(uint64_t ns);

enum WindowFlag : uint32_t {
  kWindowVulkan = 1,
  kWindowHighPixelDensity = 2,
  kWindowResizable = 4,
  kWindowFullscreen = 8
};

struct Window;
Window* create_window(const std::string& title, int width, int height, uint32_t flags);
void destroy_window(Window* w);
void set_window_title(Window* w, const std::string& title);
bool set_window_fullscreen(Window* w, bool on);
bool window_fullscreen(Window* w);  // read from the window's flags
void window_size(Window* w, int& width, int& height);
void window_size_in_pixels(Window* w, int& width, int& height);
// Pixels per window unit, from the pixel and window sizes (1 when either is 0).
float window_pixel_density(Window* w);
std::vector<const char*> vulkan_instance_extensions(Window* w);
bool vulkan_create_surface(Window* w, VkInstance instance, VkSurfaceKHR* surface);
void show_cursor();
void hide_cursor();
void start_text_input();
void stop_text_input();

enum class EventType {
  None,
  Quit,
  KeyDown,
  KeyUp,
  TextInput,
  PixelSizeChanged,
  FullscreenChanged,  // the window's fullscreen flag changed; fullscreen holds the new state
  MouseMotion,
  MouseButtonDown,
  MouseButtonUp,
  GamepadAdded,    // index: the device index (SDL2 gives an index, not an id)
  GamepadRemoved,  // id: the instance id
  GamepadButtonDown,
  GamepadButtonUp,
  GamepadAxis,
  JoystickAdded,       // index
  JoystickRemoved,     // id
  JoystickAxis,        // id; button: the axis, axis_value: its value
  JoystickHat,         // id; button: the hat, axis_value: its bits (1 up, 2 right, 4 down, 8 left)
  JoystickButtonDown,  // id; button: the button
  JoystickButtonUp,
  DropFile,
  WillEnterBackground,
  DidEnterForeground,
};

struct Event {
  EventType type = EventType::None;
  std::string key;      // SDL key name ("Left", "F5", "Escape")
  int32_t keycode = 0;  // SDL key code of key events (bindings compare these, never names)
  bool repeat = false;
  bool alt = false;               // either Alt key held with it
  std::string text;               // typed text or the dropped file's path
  int32_t width = 0, height = 0;  // PixelSizeChanged
  bool fullscreen = false;
  float x = 0, y = 0;       // mouse, window units
  int32_t button = 0;       // mouse button (1 left) or gamepad button name index
  std::string button_name;  // gamepad button or axis name ("a", "leftx")
  int32_t axis_value = 0;
  int32_t index = -1;
  int32_t id = -1;
};

bool poll_event(Window* w, Event& e);
// Synthetic input through SDL's own queue, read back by poll_event like real input (safe from
// any thread). False when SDL refuses the event.
bool push_key(int32_t keycode, bool down);
bool push_pad_start(bool down);
// Text longer than an SDL text event holds goes as several, split at character boundaries.
bool push_text(const std::string& text);
// A device-added event (JoystickAdded or GamepadAdded with its device index) put back into
// the queue, for whoever reads the events next.
bool push_device_added(EventType type, int index);
// Where push_text splits text: the lengths of the pieces, each at most max_bytes (>= 4) and
// never inside a UTF-8 sequence.
std::vector<size_t> split_text(const std::string& text, size_t max_bytes);

// Called on whatever thread SDL delivers the lifecycle events on.
using LifecycleWatch = void (*)(EventType type);
void add_lifecycle_watch(LifecycleWatch fn);

// The connected pads and joysticks (a joystick is opened and closed again for its counts).
struct Device {
  std::string name;
  bool gamepad = false;
  int32_t axes = 0, buttons = 0, hats = 0;
};
std::vector<Device> list_devices();

// Pads and joysticks opened by device index (SDL2's added events carry the index).
struct Pad;
bool is_gamepad(int index);
// Opens the device at index as a gamepad when SDL knows it as one, else as a joystick.
Pad* open_pad(int index);
void close_pad(Pad* p);
int32_t pad_id(Pad* p);  // the instance id removal events carry
bool pad_is_gamepad(Pad* p);
std::string pad_name(Pad* p);
int pad_axis_count(Pad* p);
int pad_button_count(Pad* p);
int pad_hat_count(Pad* p);
// Gamepads: by SDL's gamepad axis and button numbers; joysticks: by raw index.
int16_t pad_axis(Pad* p, int i);
bool pad_button(Pad* p, int i);
uint8_t pad_hat(Pad* p, int i);  // 1 up, 2 right, 4 down, 8 left
// Gamepad input names ("a", "leftx") to SDL's numbers, -1 when unknown.
int gamepad_button_from_string(const std::string& name);
int gamepad_axis_from_string(const std::string& name);
constexpr int kGamepadAxes = 6, kGamepadButtons = 21;
constexpr int kGamepadLeftStick = 7, kGamepadRightStick = 8;  // the stick buttons
// SDL's key code for a name, any case ("up" and "Up" alike); 0 when there is no such key.
// Works before video is up (the scancode lookup does not).
int32_t key_from_name(const std::string& name);
// SDL's own name of a key code ("Up", "Space"); empty when it has none.
std::string key_name(int32_t keycode);

// Haptic force feedback of a pad's joystick, and gamepad rumble.
struct Haptic;
enum HapticFeature : uint32_t {
  kHapticConstant = 0x1,
  kHapticSine = 0x2,
  kHapticSpring = 0x80,
  kHapticGain = 0x10000,
  kHapticAutocenter = 0x20000
};
// Null when the device has no haptics or it cannot be opened.
Haptic* open_haptic(Pad* p);
void close_haptic(Haptic* h);
uint32_t haptic_features(Haptic* h);  // in the HapticFeature bits
void set_haptic_gain(Haptic* h, int percent);
void set_haptic_autocenter(Haptic* h, int percent);
// Endless effects on the steering axis; -1 when SDL refuses.
int create_constant_effect(Haptic* h, int16_t level);
int create_spring_effect(Haptic* h, int16_t coefficient);
int create_sine_effect(Haptic* h, uint16_t period_ms, int16_t magnitude);
bool update_constant_effect(Haptic* h, int id, int16_t level);
bool update_spring_effect(Haptic* h, int id, int16_t coefficient);
bool update_sine_effect(Haptic* h, int id, uint16_t period_ms, int16_t magnitude);
void run_haptic_effect(Haptic* h, int id);
void stop_haptic_effect(Haptic* h, int id);
void stop_haptic_effects(Haptic* h);
void rumble_gamepad(Pad* p, uint16_t low, uint16_t high, uint32_t ms);

// One output: signed 16-bit stereo at the given rate, queued, at most 1024 frames a buffer.
struct AudioStream;
AudioStream* open_audio_stream(int rate, int channels, std::string& error);
void resume_audio_stream(AudioStream* s);
void set_audio_stream_gain(AudioStream* s, float gain);
// Bytes waiting to be played.
uint32_t audio_stream_queued(AudioStream* s);
// Queues bytes of interleaved 16-bit samples, scaled by the gain and clamped.
bool put_audio_stream_data(AudioStream* s, const int16_t* samples, uint32_t bytes);
void clear_audio_stream(AudioStream* s);
// The gain step of put_audio_stream_data: out = in x gain, clamped to 16 bits.
void scale_samples(const int16_t* in, size_t n, float gain, int16_t* out);
void destroy_audio_stream(AudioStream* s);

// Files through SDL's own streams (plain files on Linux). A read that gives 0 bytes has either
// reached the end or failed: file_state tells which from the stream's state.
struct File;
enum class FileState { Ok, End, Error };
// Null when it does not open; get_error says why.
File* open_file(const std::string& path, const char* mode);
size_t read_file(File* f, void* data, size_t bytes);
// Bytes written; fewer than asked is a failure.
size_t write_file(File* f, const void* data, size_t bytes);
FileState file_state(const File* f);
// False when closing failed (the last buffered bytes not written).
bool close_file(File* f);
// Frees what SDL keeps for the calling thread (its error text); for threads not made by SDL,
// before they end.
void end_thread();

}  // namespace plat::sdl
