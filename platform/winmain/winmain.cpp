// The process entry of programs that start at WinMain.
#include <windows.h>

#include <plat/resources.h>

#include <cstdlib>
#include <string>

int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmdLine, int show);

namespace w32 { void startup(int argc, char** argv); }

int main(int argc, char** argv) {
  w32::startup(argc, argv);
  // The command line is argv[1..] joined by single spaces, without quoting.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  int rc = WinMain(plat::res::module(), nullptr, line.data(), SW_SHOWDEFAULT);
  std::exit(rc);
}
