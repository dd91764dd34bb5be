// The one audio device and its mixer, shared by PlaySound and the music kit.
// Part of plat_win32.
//
// Output is 44100 Hz, 16-bit signed, stereo interleaved. PLAT_AUDIO selects:
//   device (default)     an SDL audio device (SDL_AUDIODRIVER=dummy works)
//   off                  no device; sources are never pulled
//   capture:<file.wav>   no device; the mixer is pulled in lockstep with the
//                        layer clock (44.1 frames per ms, at every present and
//                        clock step) and written to file.wav at exit; tests
//                        read the samples with captured()
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace plat::audio {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// A source writes `frames` stereo frames into `out` (pre-zeroed; the mixer
// adds sources with saturation). Runs on the audio thread (device mode) or in
// the caller's thread (capture); it must not call add/remove itself.
using Source = std::function<void(int16_t* out, int frames)>;

// Adds a source; returns an id > 0. Opens the device on first use.
int add_source(Source fn);
// Removes a source; after it returns the callback is not running and will
// not run again.
void remove_source(int id);
// Hold off the audio thread while changing state a source reads.
void lock();
void unlock();

// Capture mode: pull the mixer up to the layer clock now (the present
// service and the clock points call this; calling it again is cheap).
void sync();
// Capture mode: mix `ms` more milliseconds at once (tests).
void pump(uint32_t ms);
// Capture mode: every sample mixed so far.
const std::vector<int16_t>& captured();
// True in capture mode.
bool capturing();
// Closes the device and writes the capture file (at exit; idempotent).
void shutdown();

}  // namespace plat::audio
