/* The MIDAS music kit: tracker modules (MOD, XM and the other formats
 * libxmp reads) played in the background on the shared audio device. */
#ifndef MIDASDLL_H
#define MIDASDLL_H

#include <stdint.h>

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
typedef struct midas_module_rec* MIDASmodule;  /* opaque; NULL = none */
typedef uint32_t MIDASmodulePlayHandle;       /* 0 = none */

/* Resets the kit; opens no device. */
BOOL MIDASstartup(void);
/* Opens the audio output (44 100 Hz, 16-bit stereo). FALSE without one. */
BOOL MIDASinit(void);
/* Starts the background player (0 = default rate). */
BOOL MIDASstartBackgroundPlay(uint32_t pollRate);
BOOL MIDASstopBackgroundPlay(void);
BOOL MIDASopenChannels(int numChannels);
BOOL MIDAScloseChannels(void);
/* Loads a module from the current folder: the exact name first, then the
 * same name in any case. NULL on failure. */
MIDASmodule MIDASloadModule(const char* fileName);
/* Starts playing (looped when loopSong is TRUE). 0 on failure. */
MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, BOOL loopSong);
BOOL MIDASstopModule(MIDASmodulePlayHandle playHandle);
BOOL MIDASfreeModule(MIDASmodule module);
/* Stops and frees everything and closes the device. */
BOOL MIDASclose(void);

#ifdef __cplusplus
}
#endif

#endif
