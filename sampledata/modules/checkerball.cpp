// The checkerboard ball demo reads no files; its folder only gets a note.
#include "sampledata.h"

SAMPLEDATA_MODULE("checkerball") {
  return sampledata::write_text(dir + "/README.txt", "checkerball reads no data files\n");
}
