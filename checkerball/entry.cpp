// main() -> WinMain, with the command line joined by single spaces.
#include "entry.h"

#include <string>

int main(int argc, char** argv) {
  std::string cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += ' ';
    cmd += argv[i];
  }
  static int module_tag;
  return WinMain(reinterpret_cast<HINSTANCE>(&module_tag), nullptr, cmd.data(), 10);
}
