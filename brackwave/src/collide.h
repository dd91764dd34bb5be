// World collision, damage, death and respawn of the local craft.
#pragma once

struct PlayerState;

void CollideWithWorld(PlayerState* s);
void ApplyDamage(PlayerState* s, float amount);
void CheckRespawn();
void Respawn();

int LocalPlayerDead();
void SetLocalPlayerDead(int dead);
