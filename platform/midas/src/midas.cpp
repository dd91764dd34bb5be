// The music kit over libxmp: one libxmp context per loaded module, every
// playing module mixed into one 44.1 kHz 16-bit stereo stream that the SDL
// audio callback (the "background player") pulls.
#include <midasdll.h>
#include <plat/core.h>
#include <plat/midas_test.h>

#ifdef PLAT_MIDAS_SHARED_MIXER
#include <plat/audio.h>
#include <plat/test.h>
#else
#include <SDL.h>
#endif
#include <dirent.h>
#include <strings.h>
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

struct midas_module_rec {
  std::string name;
  xmp_context ctx = nullptr;
  bool playing = false;
  bool loop = false;
  MIDASmodulePlayHandle handle = 0;
};

namespace plat::midas {
namespace {

constexpr int kBufferFrames = 1024;

struct Kit {
  std::mutex mu;
  bool inited = false;
  bool background = false;
  int channels = 0;
#ifdef PLAT_MIDAS_SHARED_MIXER
  int source = 0;  // our source in the shared mixer
#else
  SDL_AudioDeviceID dev = 0;
  bool sdl_audio = false;
#endif
  Output out = Output::Device;
  bool out_chosen = false;
  std::vector<std::unique_ptr<midas_module_rec>> modules;
  MIDASmodulePlayHandle next_handle = 1;
  std::set<std::string> fail;
  std::vector<Event> events;
  std::vector<int16_t> scratch;
  // capture
  std::string capture_path;
  bool capture = false;
  uint32_t capture_t0 = 0;
  uint64_t captured_frames = 0;
  std::vector<int16_t> pcm;
  bool exit_hook = false;
};

Kit& kit() {
  static Kit* k = new Kit;  // never destroyed: the audio thread may outlive statics
  return *k;
}

void read_env(Kit& k) {
  for (const auto& call : plat::options().midas_fail) k.fail.insert(call);
  if (k.out_chosen) return;
  k.out = Output::Device;
#ifdef PLAT_MIDAS_SHARED_MIXER
  return;  // PLAT_AUDIO belongs to the shared mixer
#endif
  k.capture = false;
  k.capture_path.clear();
  if (const std::string& s = plat::options().audio; !s.empty()) {
    if (s == "off") {
      k.out = Output::Manual;
    } else if (s.rfind("capture:", 0) == 0 && s.size() > 8) {
      k.out = Output::Manual;
      k.capture = true;
      k.capture_path = s.substr(8);
    } else if (s == "dummy") {
      setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
  }
}

bool failing(Kit& k, const char* step) {
#ifdef PLAT_MIDAS_SHARED_MIXER
  if (plat::test::failing(step)) return true;  // the Win32 layer's failure injection
#endif
  auto it = k.fail.find(step);
  if (it == k.fail.end()) return false;
  k.fail.erase(it);
  return true;
}

void note(Kit& k, const std::string& what) { k.events.push_back({plat::now_ms(), what}); }

midas_module_rec* find_module(Kit& k, MIDASmodule m) {
  for (auto& p : k.modules)
    if (p.get() == m) return p.get();
  return nullptr;
}

midas_module_rec* find_handle(Kit& k, MIDASmodulePlayHandle h) {
  if (h == 0) return nullptr;
  for (auto& p : k.modules)
    if (p->playing && p->handle == h) return p.get();
  return nullptr;
}

// Adds every playing module into out (2*frames samples, zeroed by caller).
void mix_locked(Kit& k, int16_t* out, int frames) {
  if (!k.background) return;
  size_t n = static_cast<size_t>(frames) * 2;
  if (k.scratch.size() < n) k.scratch.resize(n);
  for (auto& m : k.modules) {
    if (!m->playing) continue;
    std::fill(k.scratch.begin(), k.scratch.begin() + n, 0);
    int r = xmp_play_buffer(m->ctx, k.scratch.data(), static_cast<int>(n * sizeof(int16_t)), m->loop ? 0 : 1);
    if (r < 0) {
      // The end of a module played once (or an error): it falls silent.
      xmp_end_player(m->ctx);
      m->playing = false;
      m->handle = 0;
      if (r != -XMP_END) continue;
    }
    for (size_t i = 0; i < n; ++i) {
      int v = out[i] + k.scratch[i];
      out[i] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }
  }
}

#ifdef PLAT_MIDAS_SHARED_MIXER
// The shared mixer pulls the mix up to the clock itself (capture) or from
// its device thread; a change of what plays first lets it catch up.
void sync_output() { plat::audio::sync(); }
void catch_up(Kit&) {}
#else
void sync_output() {}

void SDLCALL audio_callback(void*, Uint8* stream, int len) {
  Kit& k = kit();
  std::memset(stream, 0, static_cast<size_t>(len));
  std::lock_guard<std::mutex> g(k.mu);
  mix_locked(k, reinterpret_cast<int16_t*>(stream), len / 4);
}

// Capture: renders the mix up to the clock's present reading.
void catch_up(Kit& k) {
  if (!k.capture || !k.inited) return;
  uint64_t ms = plat::now_ms() - k.capture_t0;
  uint64_t target = ms * kRate / 1000;
  while (k.captured_frames < target) {
    int frames = static_cast<int>(std::min<uint64_t>(target - k.captured_frames, kBufferFrames));
    size_t at = k.pcm.size();
    k.pcm.resize(at + static_cast<size_t>(frames) * 2, 0);
    mix_locked(k, k.pcm.data() + at, frames);
    k.captured_frames += static_cast<uint64_t>(frames);
  }
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

void write_capture(Kit& k) {
  if (!k.capture || k.capture_path.empty()) return;
  std::vector<uint8_t> h;
  uint32_t data = static_cast<uint32_t>(k.pcm.size() * 2);
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  put32(h, 36 + data);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(h, 16);
  put16(h, 1);
  put16(h, 2);
  put32(h, kRate);
  put32(h, kRate * 4);
  put16(h, 4);
  put16(h, 16);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put32(h, data);
  std::string tmp = k.capture_path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  bool ok = f != nullptr;
  if (ok) {
    ok = fwrite(h.data(), 1, h.size(), f) == h.size();
    for (int16_t s : k.pcm) {
      uint8_t b[2] = {static_cast<uint8_t>(s), static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8)};
      if (fwrite(b, 1, 2, f) != 2) ok = false;
    }
    if (fclose(f) != 0) ok = false;
  }
  if (ok) ok = rename(tmp.c_str(), k.capture_path.c_str()) == 0;
  if (!ok) {
    remove(tmp.c_str());
    plat::log("audio capture: cannot write %s", k.capture_path.c_str());
  }
}

#endif  // PLAT_MIDAS_SHARED_MIXER

void release_module(midas_module_rec* m) {
  if (m->playing) xmp_end_player(m->ctx);
  m->playing = false;
  m->handle = 0;
  xmp_release_module(m->ctx);
  xmp_free_context(m->ctx);
  m->ctx = nullptr;
}

// Stops and frees everything; closes the device. Called without the lock.
void shut_down() {
  Kit& k = kit();
#ifdef PLAT_MIDAS_SHARED_MIXER
  sync_output();
  int source = 0;
  {
    std::lock_guard<std::mutex> g(k.mu);
    k.background = false;
    source = k.source;
    k.source = 0;
  }
  if (source) plat::audio::remove_source(source);
#else
  SDL_AudioDeviceID dev = 0;
  bool sdl = false;
  {
    std::lock_guard<std::mutex> g(k.mu);
    catch_up(k);
    if (k.inited) write_capture(k);
    k.background = false;
    dev = k.dev;
    k.dev = 0;
    sdl = k.sdl_audio;
    k.sdl_audio = false;
  }
  if (dev) SDL_CloseAudioDevice(dev);
  if (sdl) SDL_QuitSubSystem(SDL_INIT_AUDIO);
#endif
  std::lock_guard<std::mutex> g(k.mu);
  for (auto& m : k.modules) release_module(m.get());
  k.modules.clear();
  k.inited = false;
  k.channels = 0;
  k.capture = false;
  k.pcm.clear();
  k.captured_frames = 0;
}

// A name in the current folder (or the folder the name gives): the exact
// name, else the one entry that matches it without case.
std::string resolve(const std::string& name) {
  if (FILE* f = fopen(name.c_str(), "rb")) {
    fclose(f);
    return name;
  }
  std::string dir = ".", base = name;
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : name.substr(0, slash);
    base = name.substr(slash + 1);
  }
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, base.c_str()) == 0) {
        found = (slash == std::string::npos) ? std::string(e->d_name) : dir + "/" + e->d_name;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

}  // namespace

void set_output(Output o) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.mu);
  k.out = o;
  k.out_chosen = true;
  k.capture = false;
}

void render(int16_t* out, int frames) {
  Kit& k = kit();
  std::memset(out, 0, static_cast<size_t>(frames) * 4);
  std::lock_guard<std::mutex> g(k.mu);
  if (k.out != Output::Manual || k.capture) return;
  mix_locked(k, out, frames);
}

void fail_next(const std::string& step) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.mu);
  k.fail.insert(step);
}

const std::vector<Event>& events() { return kit().events; }

int playing_count() {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.mu);
  int n = 0;
  for (auto& m : k.modules) n += m->playing ? 1 : 0;
  return n;
}

#ifdef PLAT_MIDAS_SHARED_MIXER
bool capturing() { return plat::audio::capturing(); }
#else
bool capturing() { return kit().capture; }
#endif

}  // namespace plat::midas

using namespace plat::midas;

extern "C" {

BOOL MIDASstartup(void) {
  shut_down();
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.mu);
  read_env(k);
  k.events.clear();
  if (failing(k, "MIDASstartup")) return FALSE;
  return TRUE;
}

BOOL MIDASinit(void) {
  Kit& k = kit();
  std::unique_lock<std::mutex> g(k.mu);
  if (failing(k, "MIDASinit")) return FALSE;
  if (k.inited) return TRUE;
  if (!k.exit_hook) {
    k.exit_hook = true;
    // A program that ends with exit() skips MIDASclose: stop the player
    // thread before the libraries it uses are torn down.
    plat::on_exit([] { shut_down(); });
  }
  if (k.out == Output::Manual) {
    k.inited = true;
    k.capture_t0 = plat::now_ms();
    k.captured_frames = 0;
    k.pcm.clear();
    return TRUE;
  }
  g.unlock();
#ifdef PLAT_MIDAS_SHARED_MIXER
  int id = plat::audio::add_source([](int16_t* out, int frames) {
    Kit& kk = kit();
    std::lock_guard<std::mutex> lock(kk.mu);
    mix_locked(kk, out, frames);
  });
  g.lock();
  k.source = id;
  k.inited = true;
  return TRUE;
#else
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    plat::log("MIDASinit: no audio: %s", SDL_GetError());
    return FALSE;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = audio_callback;
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) {
    plat::log("MIDASinit: cannot open the audio device: %s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return FALSE;
  }
  g.lock();
  k.dev = dev;
  k.sdl_audio = true;
  k.inited = true;
  return TRUE;
#endif
}

BOOL MIDASstartBackgroundPlay(uint32_t) {
  Kit& k = kit();
  sync_output();
  std::unique_lock<std::mutex> g(k.mu);
  if (failing(k, "MIDASstartBackgroundPlay")) return FALSE;
  catch_up(k);
  k.background = true;
#ifndef PLAT_MIDAS_SHARED_MIXER
  SDL_AudioDeviceID dev = k.dev;
  g.unlock();
  if (dev) SDL_PauseAudioDevice(dev, 0);  // never under our lock: the callback takes it
#endif
  return TRUE;
}

BOOL MIDASstopBackgroundPlay(void) {
  Kit& k = kit();
  sync_output();
  std::lock_guard<std::mutex> g(k.mu);
  catch_up(k);
  k.background = false;
  return TRUE;
}

BOOL MIDASopenChannels(int numChannels) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.mu);
  if (failing(k, "MIDASopenChannels")) return FALSE;
  k.channels = numChannels;
  return TRUE;
}

BOOL MIDAScloseChannels(void) {
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.mu);
  k.channels = 0;
  return TRUE;
}

MIDASmodule MIDASloadModule(const char* fileName) {
  Kit& k = kit();
  {
    // A kit that did not start answers failure.
    std::lock_guard<std::mutex> g(k.mu);
    if (!k.inited) return nullptr;
  }
  if (!fileName) return nullptr;
  std::string path = resolve(fileName);
  if (path.empty()) {
    std::lock_guard<std::mutex> g(k.mu);
    note(k, std::string("load-failed ") + fileName);
    return nullptr;
  }
  xmp_context ctx = xmp_create_context();
  if (!ctx) return nullptr;
  if (xmp_load_module(ctx, path.c_str()) != 0) {
    xmp_free_context(ctx);
    std::lock_guard<std::mutex> g(k.mu);
    note(k, std::string("load-failed ") + fileName);
    return nullptr;
  }
  auto m = std::make_unique<midas_module_rec>();
  m->name = fileName;
  m->ctx = ctx;
  std::lock_guard<std::mutex> g(k.mu);
  note(k, "load " + m->name);
  k.modules.push_back(std::move(m));
  return k.modules.back().get();
}

MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, BOOL loopSong) {
  Kit& k = kit();
  sync_output();
  std::lock_guard<std::mutex> g(k.mu);
  midas_module_rec* m = find_module(k, module);
  if (!m) return 0;
  catch_up(k);
  if (m->playing) xmp_end_player(m->ctx);
  if (xmp_start_player(m->ctx, kRate, 0) != 0) {
    m->playing = false;
    m->handle = 0;
    return 0;
  }
  m->playing = true;
  m->loop = loopSong != FALSE;
  m->handle = k.next_handle++;
  if (k.next_handle == 0) k.next_handle = 1;
  note(k, "play " + m->name);
  return m->handle;
}

BOOL MIDASstopModule(MIDASmodulePlayHandle playHandle) {
  Kit& k = kit();
  sync_output();
  std::lock_guard<std::mutex> g(k.mu);
  midas_module_rec* m = find_handle(k, playHandle);
  if (!m) return FALSE;
  catch_up(k);
  xmp_end_player(m->ctx);
  m->playing = false;
  m->handle = 0;
  note(k, "stop " + m->name);
  return TRUE;
}

BOOL MIDASfreeModule(MIDASmodule module) {
  Kit& k = kit();
  sync_output();
  std::lock_guard<std::mutex> g(k.mu);
  midas_module_rec* m = find_module(k, module);
  if (!m) return FALSE;
  catch_up(k);
  note(k, "free " + m->name);
  release_module(m);
  k.modules.erase(std::remove_if(k.modules.begin(), k.modules.end(),
                                 [m](const std::unique_ptr<midas_module_rec>& p) { return p.get() == m; }),
                  k.modules.end());
  return TRUE;
}

BOOL MIDASclose(void) {
  shut_down();
  Kit& k = kit();
  std::lock_guard<std::mutex> g(k.mu);
  note(k, "close");
  return TRUE;
}

}  // extern "C"
