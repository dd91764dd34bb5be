// The walk-through's menu: resource id and command ids.
#pragma once

#define IDR_MAIN_MENU 101
#define ID_FILE_RESET 40002
#define ID_MODE_TEXTURE 40008
#define ID_MODE_WIREFRAME 40009
#define ID_MODE_LINEAR 40012
#define ID_MODE_NEAREST 40013
#define ID_FILE_EXIT 40014
#define ID_CULL_ENABLE 40015
#define ID_CULL_DISABLE 40016
#define ID_HELP_ABOUT 40017
#define ID_ARENA_1 40018
#define ID_ARENA_2 40019
#define ID_ARENA_3 40020
