// The pieces of the program's shell that the battle world builds on: owning
// node lists, meshes and models, textures, the camera and input globals and
// the render-state caches.
#pragma once

#include "../src/globals.h"
#include "../src/list.h"
#include "../src/mesh.h"
#include "../src/texture.h"
