// Test and harness access to the music kit: pull PCM without a device,
// inject failures, look at what plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::midas {

constexpr int kRate = 44100;

// Where the mixed sound goes.
enum class Output {
  Device,   // the SDL audio device (the default)
  Manual,   // no device: tests pull PCM with render()
};
// Chosen before MIDASinit (reset by MIDASstartup to the default, which the
// PLAT_AUDIO setting decides: "off" and "capture:..." open no device).
void set_output(Output o);

// Mixes `frames` stereo frames of everything that plays into out
// (2*frames int16 values), as the background player would. Silence while
// background play is stopped. Manual output only.
void render(int16_t* out, int frames);

// The next call of that step answers FALSE ("MIDASstartup", "MIDASinit",
// "MIDASstartBackgroundPlay", "MIDASopenChannels"). Also set by
// PLAT_MIDAS_FAIL=step[,step...].
void fail_next(const std::string& step);

// What has happened, for assertions.
struct Event {
  uint32_t ms;          // plat::now_ms() at the call
  std::string what;     // "load NAME", "play NAME", "stop NAME", "free NAME"
};
const std::vector<Event>& events();
int playing_count();

// Captured sound of PLAT_AUDIO=capture:<file.wav>: the mix rendered in step
// with the process clock (44.1 frames per millisecond). Written at
// MIDASclose and at process exit.
bool capturing();

}  // namespace plat::midas
