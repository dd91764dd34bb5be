// The music kit over libxmp: one libxmp context per loaded module, every
// playing module mixed into one 44.1 kHz 16-bit stereo stream, a source of
// the Win32 layer's shared audio mixer (the "background player"), which
// pulls it on its device thread or, when it captures, in step with the clock.
#include <midasdll.h>
#include <plat/audio.h>
#include <plat/core.h>
#include <plat/midas_test.h>
#include <plat/test.h>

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

struct Kit {
  std::mutex mu;
  bool inited = false;
  bool background = false;
  int channels = 0;
  int source = 0;  // our source in the shared mixer
  Output out = Output::Device;
  bool out_chosen = false;
  std::vector<std::unique_ptr<midas_module_rec>> modules;
  MIDASmodulePlayHandle next_handle = 1;
  std::set<std::string> fail;
  std::vector<Event> events;
  std::vector<int16_t> scratch;
  bool exit_hook = false;
};

Kit& kit() {
  static Kit* k = new Kit;  // never destroyed: the audio thread may outlive statics
  return *k;
}

void read_env(Kit& k) {
  for (const auto& call : plat::options().midas_fail) k.fail.insert(call);
  // (PLAT_AUDIO belongs to the shared mixer.)
  if (!k.out_chosen) k.out = Output::Device;
}

bool failing(Kit& k, const char* step) {
  if (plat::test::failing(step)) return true;  // the Win32 layer's failure injection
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

// The shared mixer pulls the mix up to the clock itself (capture) or from
// its device thread; a change of what plays first lets it catch up.
void sync_output() { plat::audio::sync(); }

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
  sync_output();
  int source = 0;
  {
    std::lock_guard<std::mutex> g(k.mu);
    k.background = false;
    source = k.source;
    k.source = 0;
  }
  if (source) plat::audio::remove_source(source);
  std::lock_guard<std::mutex> g(k.mu);
  for (auto& m : k.modules) release_module(m.get());
  k.modules.clear();
  k.inited = false;
  k.channels = 0;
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
}

void render(int16_t* out, int frames) {
  Kit& k = kit();
  std::memset(out, 0, static_cast<size_t>(frames) * 4);
  std::lock_guard<std::mutex> g(k.mu);
  if (k.out != Output::Manual) return;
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

bool capturing() { return plat::audio::capturing(); }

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
    return TRUE;
  }
  g.unlock();
  int id = plat::audio::add_source([](int16_t* out, int frames) {
    Kit& kk = kit();
    std::lock_guard<std::mutex> lock(kk.mu);
    mix_locked(kk, out, frames);
  });
  g.lock();
  k.source = id;
  k.inited = true;
  return TRUE;
}

BOOL MIDASstartBackgroundPlay(uint32_t) {
  Kit& k = kit();
  sync_output();
  std::lock_guard<std::mutex> g(k.mu);
  if (failing(k, "MIDASstartBackgroundPlay")) return FALSE;
  k.background = true;
  return TRUE;
}

BOOL MIDASstopBackgroundPlay(void) {
  Kit& k = kit();
  sync_output();
  std::lock_guard<std::mutex> g(k.mu);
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
