// The command line: [-m] [-w] [-f] [-r] [-e] [-t] [-zN] file.msh
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "flexil.h"

const char* parse_command_line(int argc, char** argv, int* mode_out, int* zoom_out) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-') return a;  // the mesh file; later arguments are ignored
    switch (a[1]) {
      case 'm': *mode_out = MODE_MORPH; break;
      case 'w': *mode_out = MODE_WARP; break;
      case 'f': *mode_out = MODE_FILM; break;
      case 'r': *mode_out = MODE_RANDOM_FILM; break;
      case 'e': *mode_out = MODE_EDIT; break;
      case 't': *mode_out = MODE_EDIT_TRIANGLES; break;
      case 'z': {
        errno = 0;
        char* end = nullptr;
        long z = std::strtol(a + 2, &end, 10);  // saturates on overflow; no digits give 0
        if (z < 1) z = 1;
        if (z > 4) z = 4;
        *zoom_out = static_cast<int>(z);
        break;
      }
      default:
        Msg("usage: %s [-m] [-w] [-f] [-r] [-e] [-t] [-zN] file.msh", argv[0]);
        break;
    }
  }
  return nullptr;
}
