// Binary data files of the fly-through: one small class that reports every
// failed operation through the debug run-time's report and lets the caller
// decide whether to go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <plat/safe_save.h>

// Reports a file error (the debug run-time's error report).
void report_file_error(const char* text);

class DataFile {
 public:
  // Open modes: read an existing file, update an existing file, create or
  // truncate a file for writing.
  enum { kRead = 0, kUpdate = 1, kCreate = 2 };

  DataFile() = default;
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  bool open(const char* name, int mode);
  // Closes the stream; the stream is forgotten whatever the result.
  // Returns 0 on success.
  int close();
  bool seek(long position);
  bool at_end() const;
  // Reads (writes) exactly n bytes; false (after a report) when fewer moved.
  bool read(void* buffer, size_t n);
  bool write(const void* buffer, size_t n);

  bool is_open() const { return stream != nullptr; }
  // Bytes between the current position and the end of the file (0 when
  // closed or unknown).
  int64_t remaining();
  // True once any write or close of this file has failed.
  bool write_failed() const { return write_error; }

 private:
  FILE* stream = nullptr;
  bool write_error = false;
};

// Implementation detail of save_replacing: puts the written file in place.
bool finish_replacing(plat::SafeSave& save, bool ok);

// Writes a file through `writer` into a temporary file next to `name` (or
// the file a link `name` leads to), then puts it in place of the old one,
// whose mode it keeps; a pipe or device is written directly. On any failure
// the old file is left whole, the temporary is removed and false is
// returned.
template <class Writer>
bool save_replacing(const char* name, Writer&& writer) {
  plat::SafeSave save(name ? name : "");
  bool ok = false;
  {
    DataFile file;
    if (file.open(name && save.begin() ? save.name().c_str() : nullptr, DataFile::kCreate)) {
      ok = writer(file);
      if (file.close() != 0) ok = false;
      if (file.write_failed()) ok = false;
    }
  }
  return finish_replacing(save, ok);
}
