// SDL2's events in the program's own form.
#include <SDL.h>
#include <gtest/gtest.h>

#include "plat/sdl/sdl.h"

namespace sdl = plat::sdl;

// The events go through SDL's own queue and come back in push order, so the checks below must
// stand in the same order as the pushes above them.
TEST(AppSdlEvents, MappedFromSdl2) {
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.keysym.sym = SDLK_AC_BACK;  // the AC Back key counts as Escape
  ev.key.repeat = 1;
  SDL_PushEvent(&ev);
  // SDL_Event is a union, so a field left from the last event would show up under the next type.
  // SDL_PushEvent copies the event, which is why one variable can serve for each push.
  ev = SDL_Event{};
  ev.type = SDL_KEYUP;
  ev.key.keysym.sym = SDLK_LEFT;
  SDL_PushEvent(&ev);
  ev = SDL_Event{};
  ev.type = SDL_CONTROLLERDEVICEADDED;
  ev.cdevice.which = 3;  // an index in SDL2
  SDL_PushEvent(&ev);
  ev = SDL_Event{};
  ev.type = SDL_JOYDEVICEREMOVED;
  ev.jdevice.which = 9;  // an instance id
  SDL_PushEvent(&ev);
  ev = SDL_Event{};
  ev.type = SDL_DROPFILE;
  // Whoever takes an SDL2 drop event frees its file with SDL_free, so the path must come from
  // SDL's allocator and not be a literal.
  ev.drop.file = SDL_strdup("/tmp/some.zip");
  SDL_PushEvent(&ev);
  ev = SDL_Event{};
  ev.type = SDL_CONTROLLERBUTTONDOWN;
  ev.cbutton.button = SDL_CONTROLLER_BUTTON_START;
  SDL_PushEvent(&ev);
  ev = SDL_Event{};
  ev.type = SDL_QUIT;
  SDL_PushEvent(&ev);

  sdl::Event e;
  ASSERT_TRUE(sdl::poll_event(nullptr, e));
  EXPECT_EQ(e.type, sdl::EventType::KeyDown);
  EXPECT_EQ(e.key, "Escape");
  EXPECT_EQ(e.keycode, SDLK_ESCAPE);
  EXPECT_TRUE(e.repeat);
  ASSERT_TRUE(sdl::poll_event(nullptr, e));
  EXPECT_EQ(e.type, sdl::EventType::KeyUp);
  EXPECT_EQ(e.key, "Left");
  EXPECT_EQ(e.keycode, SDLK_LEFT);
  ASSERT_TRUE(sdl::poll_event(nullptr, e));
  EXPECT_EQ(e.type, sdl::EventType::GamepadAdded);
  // SDL2 puts both numbers in a field called "which"; here the index of an added device and the
  // instance id of a removed one land in separate fields.
  EXPECT_EQ(e.index, 3);
  ASSERT_TRUE(sdl::poll_event(nullptr, e));
  EXPECT_EQ(e.type, sdl::EventType::JoystickRemoved);
  EXPECT_EQ(e.id, 9);
  ASSERT_TRUE(sdl::poll_event(nullptr, e));
  EXPECT_EQ(e.type, sdl::EventType::DropFile);
  EXPECT_EQ(e.text, "/tmp/some.zip");
  ASSERT_TRUE(sdl::poll_event(nullptr, e));
  EXPECT_EQ(e.type, sdl::EventType::GamepadButtonDown);
  EXPECT_EQ(e.button_name, "start");
  ASSERT_TRUE(sdl::poll_event(nullptr, e));
  EXPECT_EQ(e.type, sdl::EventType::Quit);
  // Seven events went in and seven came out: the mapping adds none of its own.
  EXPECT_FALSE(sdl::poll_event(nullptr, e));
  SDL_Quit();
}

TEST(AppSdlEvents, PreciseDelayReachesItsDeadline) {
  uint64_t f = sdl::performance_frequency();
  for (uint64_t ns : {0ull, 200000ull, 3000000ull}) {
    uint64_t t0 = sdl::performance_counter();
    sdl::delay_precise(ns);
    // Ticks divided by ticks per second give seconds, and 1e9 turns them into nanoseconds to
    // compare with the request.
    double waited = double(sdl::performance_counter() - t0) / double(f) * 1e9;
    EXPECT_GE(waited, double(ns)) << ns;  // never early (how late is the scheduler's)
  }
}

TEST(AppSdlEvents, SubsystemsComeUpOneByOne) {
  // With no audio driver at all, video still starts: audio failing is not fatal.
  setenv("SDL_AUDIODRIVER", "none-such", 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::string errors;
  // SDL reads the driver names when a subsystem starts, so both variables are set before this
  // call. The result holds a bit for each subsystem that came up.
  uint32_t up = sdl::init(sdl::kAudio | sdl::kVideo, errors);
  EXPECT_TRUE(up & sdl::kVideo) << errors;
  EXPECT_FALSE(up & sdl::kAudio);
  EXPECT_EQ(errors.rfind("audio: ", 0), 0u) << errors;
  std::string audio_error;
  EXPECT_EQ(sdl::open_audio_stream(44100, 2, audio_error), nullptr);
  EXPECT_FALSE(audio_error.empty());
  sdl::quit();
}
