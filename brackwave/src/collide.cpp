/*
 * Bounces a craft off obstacles, ground and the arena edge, takes health for contacts, and
 * restarts the local craft after its death. CollideWithWorld edits copies of position and velocity
 * and stores them at the end, while health, pitch and bank change in the state directly. A lethal
 * hit in the local player's simulation sets the flag that CheckRespawn tests.
 */
#include "collide.h"

#include "engine.h"
#include "world.h"

#include <cmath>

namespace {

int Dead = 1;

// Cell number of a coordinate, toward zero; far-away or non-finite values
// land outside the arena, where every cell is free.
int32_t CellOf(float v) {
  if (!(v > -1e6f && v < 1e6f)) return 1000000;
  return static_cast<int32_t>(v);
}

}  // namespace

int LocalPlayerDead() { return Dead; }
void SetLocalPlayerDead(int dead) { Dead = dead; }

// Damage is a negative amount, and health may end below zero.
void ApplyDamage(PlayerState* s, float amount) {
  if (EIsLocalSimulation() && s->health + amount <= 0) Dead = 1;
  s->health = s->health + amount;
}

void CollideWithWorld(PlayerState* s) {
  float X = s->x, Y = s->y, Z = s->z;
  float VX = s->velocity.x, VY = s->velocity.y, VZ = s->velocity.z;

  const int32_t cx = CellOf(X), cz = CellOf(Z);
  bool hit = false;
  for (int32_t zi = cz - 1; zi <= cz + 1 && !hit; ++zi) {
    for (int32_t xi = cx - 1; xi <= cx + 1; ++xi) {
      if (Y < static_cast<float>(ObstacleHeight(xi, zi))) {
        ApplyDamage(s, -0.2f * (std::fabs(VX) + std::fabs(VZ)));
        // Backs out by eight ticks of travel, since UpdateVehicle moves x and z by a quarter of
        // the velocity.
        X = X - 2 * VX;
        Z = Z - 2 * VZ;
        VX = -VX;
        VZ = -VZ;
        hit = true;
        break;
      }
    }
  }

  float H = TerrainHeight(X, Z);
  if (H > 0 && Y <= H + 0.01f) {
    ApplyDamage(s, -1.5f * std::fabs(VY));
    if (VY < 0) {
      // With H 2, Y 1.9 and VY -0.5, Y becomes 2.5 and VY 0.1.
      Y = std::fmax(H, Y - 1.2f * VY);
      VY = -0.2f * VY;
      s->pitch = -0.9f * s->pitch;
      s->bank = 1.1f * s->bank;
    } else {
      Y = H;
      s->pitch = -0.9f * s->pitch;
      s->bank = 1.05f * s->bank;
    }
  } else if (H <= 0 && Y <= 0.01f) {
    Y = 0;
    s->bank = -0.9f * s->bank;
  }

  if (X > 249) {
    // At X 251 and VX 1 this costs 0.8 health, puts X at 247 and halves VX without reversing it.
    ApplyDamage(s, (249 - X) * 0.4f);
    X = 249 - 2 * VX;
    VX = 0.5f * VX;
  }
  if (X < -249) {
    ApplyDamage(s, (X + 249) * 0.4f);
    X = -249 - 2 * VX;
    VX = 0.5f * VX;
  }
  if (Z > 249) {
    ApplyDamage(s, (249 - Z) * 0.4f);
    Z = 249 - 2 * VZ;
    VZ = 0.5f * VZ;
  }
  if (Z < -249) {
    ApplyDamage(s, (Z + 249) * 0.4f);
    Z = -249 - 2 * VZ;
    VZ = 0.5f * VZ;
  }

  float floor = TerrainHeight(X, Z);
  if (floor > Y) Y = floor;

  s->x = X;
  s->y = Y;
  s->z = Z;
  s->velocity = {VX, VY, VZ};
}

void Respawn() {
  if (!Dead) return;
  StartPad* pad = nullptr;
  GetStartPad(static_cast<int>(NextRandom() % static_cast<uint32_t>(StartPadCount())), &pad);
  EActivatePlayer(LocalPlayerId());
  PlayerState st{};
  st.x = static_cast<float>(pad->x);
  st.z = static_cast<float>(pad->z);
  st.health = 1.0f;
  st.flags = 3;
  // The window base is the tick the engine was (re)started at: taking it
  // instead of a second clock reading keeps the message inside the window.
  EngineMessage msg{EWindowBase(), kStateMessage, static_cast<uint8_t>(LocalPlayerId()), &st};
  EReceiveMessage(&msg);
  Dead = 0;
}

void CheckRespawn() {
  if (!Dead) return;
  // Clears the active flags, so Respawn must activate the player afterwards, before its state
  // message, which the engine drops for an inactive player.
  EInitialize(1);
  Respawn();
}
