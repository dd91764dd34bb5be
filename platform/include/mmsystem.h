// Multimedia services: the multimedia clock and PlaySound (target plat_win32).
#pragma once

#include <windows.h>

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

// PlaySound flags
#define SND_SYNC 0x00000000L
#define SND_ASYNC 0x00000001L
#define SND_NODEFAULT 0x00000002L
#define SND_MEMORY 0x00000004L
#define SND_LOOP 0x00000008L
#define SND_NOSTOP 0x00000010L
#define SND_NOWAIT 0x00002000L
#define SND_ALIAS 0x00010000L
#define SND_FILENAME 0x00020000L
#define SND_RESOURCE 0x00040004L
#define SND_PURGE 0x00000040L
#define SND_APPLICATION 0x00000080L

#ifdef __cplusplus
extern "C" {
#endif

// Milliseconds since the layer started (virtual under PLAT_CLOCK), plus a
// test offset, wrapping modulo 2^32.
DWORD WINAPI timeGetTime(void);
MMRESULT WINAPI timeBeginPeriod(UINT ms);
MMRESULT WINAPI timeEndPeriod(UINT ms);

// Plays a RIFF WAVE (PCM, 8 or 16 bit, mono or stereo, any rate) once:
// SND_RESOURCE looks up type "WAVE" by name (case ignored) in hmod's
// resources, SND_FILENAME reads a file, SND_MEMORY takes a pointer to the
// file's bytes. A new sound replaces the playing one; (NULL, 0, 0) stops.
// TRUE when the sound was found, even when no audio device plays it.
BOOL WINAPI PlaySoundA(LPCSTR name, HMODULE hmod, DWORD flags);

#ifdef __cplusplus
}
#endif

#define PlaySound PlaySoundA
