// Picture preparation for board textures.
#pragma once

#include <bmp.h>

// A 4-bit picture holds palette indices; expands them in place through its
// colour table into 16-bit pixels (rows linebytes apart, linebytes and size
// updated). Pictures of other depths are left as they are. False (the
// picture unchanged) when the memory cannot be had.
bool expand_index_picture(bmp_info* bmp);
