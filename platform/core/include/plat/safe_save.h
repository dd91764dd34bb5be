// Saving over a file without losing it: the new contents go to a temporary
// file beside the file, which takes its place only once written whole. What
// the name stands for is kept: a symbolic link stays a link (the file it
// leads to is replaced), the file keeps its permission bits, and a named
// pipe or a device is written directly (there is nothing to keep whole).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace plat {

class SafeSave {
 public:
  explicit SafeSave(std::string path);
  ~SafeSave();  // a save that was begun and not finished is abandoned
  SafeSave(const SafeSave&) = delete;
  SafeSave& operator=(const SafeSave&) = delete;

  // Works out the file to replace and makes the file to write; false when
  // none can be made (errno tells why).
  bool begin();
  // Where to write once begun: the temporary file, or the target itself
  // when that is not a regular file.
  const std::string& name() const { return name_; }
  // The file the path stands for, links followed.
  const std::string& target() const { return target_; }
  // After the caller has written and closed name(): with `ok`, puts the
  // new file in place and returns whether it did; without, removes the
  // temporary file and returns false. The old file is whole unless true.
  bool finish(bool ok);

 private:
  std::string path_, target_, name_;
  bool temp_ = false, begun_ = false;
  unsigned mode_ = 0;
};

enum class SaveResult { kSaved, kCannotOpen, kFailed };

// The whole save for a writer of a stdio stream ("wb"): `write` returns
// false when it failed; a failed flush or close fails the save too.
SaveResult save_file(const std::string& path, const std::function<bool(std::FILE*)>& write);

}  // namespace plat
