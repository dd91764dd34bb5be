// The console strip drawn over the bottom quarter of the window.
#pragma once

void DrawConsole(float frameTime);
