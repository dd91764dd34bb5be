// The pieces of the program's shell that the battle world builds on: owning
// node lists, meshes and models, textures, the camera and input globals and
// the render-state caches.
#pragma once

#if __has_include("../lists.h")
#include "../lists.h"
#include "../mesh.h"
#include "../texture.h"
#include "../input.h"
#else
#include "tests/stub/shell_stub.h"
#endif
