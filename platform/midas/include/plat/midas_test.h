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
  Device,   // a source of the shared audio mixer (the default), whose own
            // PLAT_AUDIO setting says where its sound goes
  Manual,   // no device: tests pull PCM with render()
};
// Chosen before MIDASinit (MIDASstartup resets it to the default unless a
// choice was made here).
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

// True when the shared mixer captures (PLAT_AUDIO=capture:<file.wav>): the
// mix rendered in step with the process clock (44.1 frames per millisecond),
// written at process exit.
bool capturing();

}  // namespace plat::midas
