// PlaySound: a RIFF WAVE from a resource, a file or memory, played once on
// the shared mixer.
#include "state.h"

#include <mmsystem.h>
#include <plat/audio.h>
#include <plat/resources.h>

#include <SDL.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

namespace w32 {

std::string find_file_nocase(const std::string& path);

namespace {

struct Voice {
  std::vector<int16_t> pcm;  // 44100 Hz stereo
  size_t pos = 0;            // in samples
  bool loop = false;
};

std::shared_ptr<Voice> g_voice;
int g_source = 0;

void source(int16_t* out, int frames) {
  if (!g_voice) return;
  Voice& v = *g_voice;
  size_t n = static_cast<size_t>(frames) * 2;
  for (size_t i = 0; i < n; ++i) {
    if (v.pos >= v.pcm.size()) {
      if (!v.loop || v.pcm.empty()) break;
      v.pos = 0;
    }
    out[i] = v.pcm[v.pos++];
  }
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Walks the chunks of a RIFF WAVE: every chunk must lie within the bytes
// present, and there must be a format chunk and a data chunk. `end` is
// where the RIFF body ends, `data_len` the size of the data chunk.
bool wave_chunks(const uint8_t* data, size_t size, size_t& end, uint32_t& data_len) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return false;
  // A RIFF size past the end of the bytes (as some writers leave it) reads
  // the bytes there are; the chunks must fit in them all the same.
  const uint64_t riff_end = 8 + uint64_t(le32(data + 4));
  if (riff_end < 12) return false;
  end = riff_end < size ? static_cast<size_t>(riff_end) : size;
  bool fmt = false, have_data = false;
  size_t pos = 12;
  while (end - pos >= 8) {
    const uint32_t len = le32(data + pos + 4);
    if (len > end - pos - 8) return false;
    if (std::memcmp(data + pos, "fmt ", 4) == 0) fmt = len >= 16;
    if (std::memcmp(data + pos, "data", 4) == 0 && !have_data) {
      if (!fmt) return false;
      have_data = true;
      data_len = len;
    }
    pos += 8 + size_t(len);
    if (len & 1) {
      if (pos == end) break;  // a last odd chunk without its pad byte
      ++pos;
    }
  }
  return fmt && have_data;
}

// Parses a PCM WAVE held in memory into the mixer's format. An empty data
// chunk is an empty sound.
bool decode(const uint8_t* data, size_t size, std::vector<int16_t>& out) {
  if (!data || size > 0x7fffffff) return false;
  uint32_t data_len = 0;
  size_t end = 0;
  if (!wave_chunks(data, size, end, data_len)) return false;
  size = end;
  if (data_len == 0) {
    out.clear();
    return true;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!rw) return false;
  SDL_AudioSpec wav_format{};
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV_RW(rw, 1, &wav_format, &buf, &len)) return false;
  if (!buf || len == 0) {
    SDL_FreeWAV(buf);
    out.clear();
    return true;
  }
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, wav_format.format, wav_format.channels, wav_format.freq, AUDIO_S16SYS, 2, plat::audio::kRate) < 0) {
    SDL_FreeWAV(buf);
    return false;
  }
  std::vector<uint8_t> work(static_cast<size_t>(len) * static_cast<size_t>(cvt.len_mult) + 16);
  std::memcpy(work.data(), buf, len);
  SDL_FreeWAV(buf);
  cvt.len = static_cast<int>(len);
  cvt.buf = work.data();
  if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return false;
  size_t bytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : len;
  out.resize(bytes / 2);
  std::memcpy(out.data(), work.data(), out.size() * 2);
  return true;
}

}  // namespace

void sound_stop_all() {
  if (!g_voice && !g_source) return;
  plat::audio::lock();
  g_voice.reset();
  plat::audio::unlock();
  sink_sound("stop");
}

bool sound_playing() {
  plat::audio::lock();
  bool p = g_voice && g_voice->pos < g_voice->pcm.size();
  plat::audio::unlock();
  return p;
}

}  // namespace w32

using namespace w32;

extern "C" BOOL WINAPI PlaySoundA(LPCSTR name, HMODULE, DWORD flags) {
  ensure_started();
  if (!name) {
    sound_stop_all();
    return TRUE;
  }
  std::vector<uint8_t> file;
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::string label;
  if ((flags & SND_RESOURCE) == SND_RESOURCE) {
    plat::res::Entry e;
    if (!plat::res::find("WAVE", name, e)) return FALSE;
    data = e.data;
    size = e.size;
    label = plat::res::key(name);
  } else if (flags & SND_MEMORY) {
    // The size comes from the RIFF header itself.
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    if (std::memcmp(p, "RIFF", 4) != 0) return FALSE;
    size = 8 + (static_cast<size_t>(p[4]) | (static_cast<size_t>(p[5]) << 8) | (static_cast<size_t>(p[6]) << 16) |
                (static_cast<size_t>(p[7]) << 24));
    data = p;
    label = "memory";
  } else {
    std::string path = name;
    for (auto& c : path)
      if (c == '\\') c = '/';
    std::string found = find_file_nocase(path);
    if (found.empty()) return FALSE;
    std::ifstream f(found, std::ios::binary);
    if (!f) return FALSE;
    file.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    data = file.data();
    size = file.size();
    label = found;
  }
  auto v = std::make_shared<Voice>();
  if (!decode(data, size, v->pcm)) {
    plat::log("PlaySound: %s is not a PCM wave", label.c_str());
    return FALSE;
  }
  v->loop = (flags & SND_LOOP) != 0;
  if (!g_source) g_source = plat::audio::add_source(source);
  plat::audio::lock();
  g_voice = v;
  plat::audio::unlock();
  sink_sound("play " + label);
  if (!(flags & SND_ASYNC) && !plat::audio::capturing() && !v->loop) {
    // Synchronous: wait until the sound has played.
    uint32_t ms = static_cast<uint32_t>(v->pcm.size() / 2 * 1000 / plat::audio::kRate);
    plat::sleep_ms(ms);
  }
  return TRUE;
}
