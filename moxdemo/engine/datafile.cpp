/*
 * Wraps a stdio stream so that each failed operation is reported where it happens and also
 * returned to the caller. A write or close failure is remembered in write_error until the next
 * open, which lets save_replacing decide at the end whether the new file may replace the old one.
 */
#include "datafile.h"

#include <crtdbg.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

void report_file_error(const char* text) {
  // A result of 1 means Retry was chosen, which asks for a break into the debugger.
  if (_CrtDbgReport(_CRT_ERROR, nullptr, 0, nullptr, "%s", text) == 1) std::raise(SIGTRAP);
}

DataFile::~DataFile() {
  if (stream) close();
}

bool DataFile::open(const char* name, int mode) {
  if (stream) close();
  write_error = false;
  // Input files are opened for reading only, so read-only data loads.
  const char* how = mode == kRead ? "rb" : mode == kUpdate ? "r+b" : "w+b";
  stream = name ? std::fopen(name, how) : nullptr;
  if (!stream) {
    report_file_error("Couldn't open file");
    return false;
  }
  return true;
}

int DataFile::close() {
  if (!stream) {
    report_file_error("couldn't close file");
    return EOF;
  }
  int result = std::fclose(stream);
  // After fclose the pointer is invalid even on failure; clearing it keeps the destructor from
  // closing twice.
  stream = nullptr;
  if (result != 0) {
    // Buffered data may reach the disk only at fclose, so a full disk can first show here.
    write_error = true;
    report_file_error("couldn't close file");
  }
  return result;
}

bool DataFile::seek(long position) {
  if (!stream || position < 0 || std::fseek(stream, position, SEEK_SET) != 0) {
    report_file_error("invalid file position");
    return false;
  }
  return true;
}

bool DataFile::at_end() const { return stream && std::feof(stream); }

bool DataFile::read(void* buffer, size_t n) {
  size_t got = stream ? std::fread(buffer, 1, n, stream) : 0;
  if (got != n) {
    report_file_error("Error on file read");
    return false;
  }
  return true;
}

bool DataFile::write(const void* buffer, size_t n) {
  size_t put = stream ? std::fwrite(buffer, 1, n, stream) : 0;
  if (put != n) {
    write_error = true;
    report_file_error("Error on file write");
    return false;
  }
  return true;
}

int64_t DataFile::remaining() {
  if (!stream) return 0;
  long here = std::ftell(stream);
  if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(stream);
  // Puts the position back, so the caller's next read is unaffected.
  std::fseek(stream, here, SEEK_SET);
  return end > here ? static_cast<int64_t>(end - here) : 0;
}

bool finish_replacing(plat::SafeSave& save, bool ok) {
  // An earlier failure has already been reported, so only a failure of finish itself is reported
  // here.
  if (!save.finish(ok) && ok) {
    report_file_error("Error on file write");
    ok = false;
  }
  return ok;
}
