// The shared audio device and mixer.
#include <plat/audio.h>

#include <plat/core.h>
#include <plat/safe_save.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace plat::audio {

namespace {

// Mixes the registered sources into one stream of 16-bit samples, which either SDL's audio thread
// pulls through the callback or a capture run appends to memory. The mode is read from the options
// on first use and then stays fixed. The source table and the mixing buffers are guarded by one
// recursive mutex, held on each path that leads to mix(). While capturing, adding or removing a
// source first mixes up to the present time, so a source is heard just between those two moments.
// shutdown() closes the device, or writes the capture out as a WAV file if one was named.
enum class Mode { Unknown, Device, Off, Capture };

struct Mixer {
  Mode mode = Mode::Unknown;
  std::string capture_file;
  SDL_AudioDeviceID dev = 0;
  // Set after one failed open; otherwise each add_source would try, and log, again.
  bool dev_failed = false;
  // Recursive, so that a thread holding lock() can still call add_source, remove_source or sync.
  std::recursive_mutex mu;
  std::map<int, Source> sources;
  int next_id = 1;
  std::vector<int16_t> scratch;
  // Sums are kept in 32 bits and clamped once at the end: 30000 + 10000 - 20000 gives 20000, where
  // clamping on the way would give 12767.
  std::vector<int32_t> acc;
  std::vector<int16_t> captured;
  uint64_t mixed_frames = 0;  // capture: frames mixed so far
  bool shut = false;
};

Mixer& mx() {
  static Mixer* m = new Mixer;  // outlives static destructors: the audio thread may still run
  return *m;
}

Mode mode() {
  Mixer& m = mx();
  if (m.mode == Mode::Unknown) {
    std::string s = plat::options().audio.empty() ? "device" : plat::options().audio;
    if (s == "off") m.mode = Mode::Off;
    else if (s.rfind("capture", 0) == 0) {
      m.mode = Mode::Capture;
      // Skips "capture" and one separator: "capture:out.wav" gives "out.wav". Without a name the
      // samples stay in memory and shutdown() writes nothing.
      if (s.size() > 8) m.capture_file = s.substr(8);
    } else {
      m.mode = Mode::Device;
      // SDL reads this when its audio starts, so mode() has to run before SDL_InitSubSystem;
      // open_device keeps that order.
      if (s == "dummy") SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
  }
  return m.mode;
}

void mix(int16_t* out, int frames) {
  Mixer& m = mx();
  size_t n = static_cast<size_t>(frames) * kChannels;
  m.acc.assign(n, 0);
  m.scratch.resize(n);
  for (auto& [id, fn] : m.sources) {
    // Cleared for each source, so one that writes fewer frames adds silence and not its
    // neighbour's samples.
    std::fill(m.scratch.begin(), m.scratch.end(), 0);
    fn(m.scratch.data(), frames);
    for (size_t i = 0; i < n; ++i) m.acc[i] += m.scratch[i];
  }
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::clamp<int32_t>(m.acc[i], -32768, 32767));
}

void SDLCALL callback(void*, Uint8* stream, int len) {
  Mixer& m = mx();
  std::lock_guard<std::recursive_mutex> lk(m.mu);
  mix(reinterpret_cast<int16_t*>(stream), len / (2 * kChannels));
}

void open_device() {
  Mixer& m = mx();
  if (m.dev || m.dev_failed || mode() != Mode::Device) return;
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    plat::log("no audio (%s): sound stays silent", SDL_GetError());
    m.dev_failed = true;
    return;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = 1024;
  want.callback = callback;
  // The last 0 allows no changes: SDL converts if the hardware differs, so the callback can rely
  // on the wanted format.
  m.dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!m.dev) {
    plat::log("no audio device (%s): sound stays silent", SDL_GetError());
    m.dev_failed = true;
    return;
  }
  // SDL opens a device paused; the callback starts running from here.
  SDL_PauseAudioDevice(m.dev, 0);
}

void write_wav(const std::string& path, const std::vector<int16_t>& s) {
  plat::SafeSave save(path);
  std::FILE* f = save.begin() ? std::fopen(save.name().c_str(), "wb") : nullptr;
  if (!f) {
    save.finish(false);
    plat::log("cannot write %s", path.c_str());
    return;
  }
  // Bytes go out lowest first, as WAV needs, whatever the host's byte order.
  auto u32 = [&](uint32_t v) { uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; std::fwrite(b, 1, 4, f); };
  auto u16 = [&](uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; std::fwrite(b, 1, 2, f); };
  uint32_t data = static_cast<uint32_t>(s.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The size leaves out the first 8 bytes: 100 samples make 200 data bytes and 236 here.
  u32(36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(kChannels);
  u32(kRate);
  u32(kRate * kChannels * 2);
  u16(kChannels * 2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(data);
  for (int16_t v : s) u16(static_cast<uint16_t>(v));
  bool ok = std::ferror(f) == 0;
  // Buffered data may fail only at the close, so its result counts too.
  if (std::fclose(f) != 0) ok = false;
  if (!save.finish(ok)) plat::log("cannot write %s", path.c_str());
}

void capture_frames(uint64_t frames) {
  Mixer& m = mx();
  while (frames > 0) {
    // Bounds the scratch buffers and the int cast: 10000 frames run as 4096, 4096 and 1808.
    int chunk = static_cast<int>(std::min<uint64_t>(frames, 4096));
    size_t at = m.captured.size();
    m.captured.resize(at + static_cast<size_t>(chunk) * kChannels);
    mix(m.captured.data() + at, chunk);
    frames -= static_cast<uint64_t>(chunk);
    m.mixed_frames += static_cast<uint64_t>(chunk);
  }
}

}  // namespace

int add_source(Source fn) {
  Mixer& m = mx();
  mode();
  std::lock_guard<std::recursive_mutex> lk(m.mu);
  if (m.mode == Mode::Capture) {
    // Catch up first, so the new source starts at the present moment.
    uint64_t target = static_cast<uint64_t>(plat::now_ms()) * kRate / 1000;
    if (target > m.mixed_frames) capture_frames(target - m.mixed_frames);
  }
  int id = m.next_id++;
  m.sources[id] = std::move(fn);
  open_device();
  return id;
}

void remove_source(int id) {
  Mixer& m = mx();
  std::lock_guard<std::recursive_mutex> lk(m.mu);
  if (m.mode == Mode::Capture) {
    // Counted from the clock's start and not from the last call, so rounding never adds up. The
    // source is still in the table here, and its last frames are kept.
    uint64_t target = static_cast<uint64_t>(plat::now_ms()) * kRate / 1000;
    if (target > m.mixed_frames) capture_frames(target - m.mixed_frames);
  }
  m.sources.erase(id);
}

void lock() { mx().mu.lock(); }
void unlock() { mx().mu.unlock(); }

bool capturing() { return mode() == Mode::Capture; }

void sync() {
  Mixer& m = mx();
  if (mode() != Mode::Capture) return;
  std::lock_guard<std::recursive_mutex> lk(m.mu);
  uint64_t target = static_cast<uint64_t>(plat::now_ms()) * kRate / 1000;
  if (target > m.mixed_frames) capture_frames(target - m.mixed_frames);
}

void pump(uint32_t ms) {
  Mixer& m = mx();
  std::lock_guard<std::recursive_mutex> lk(m.mu);
  // Runs ahead of the clock; later syncs add nothing until the clock has passed mixed_frames.
  capture_frames(static_cast<uint64_t>(ms) * kRate / 1000);
}

const std::vector<int16_t>& captured() { return mx().captured; }

void shutdown() {
  Mixer& m = mx();
  if (m.shut) return;
  m.shut = true;
  if (m.dev) {
    // Waits for the audio thread, whose callback takes mu, so mu must not be held here.
    SDL_CloseAudioDevice(m.dev);
    m.dev = 0;
  }
  if (m.mode == Mode::Capture && !m.capture_file.empty()) {
    sync();
    write_wav(m.capture_file, m.captured);
  }
}

}  // namespace plat::audio
