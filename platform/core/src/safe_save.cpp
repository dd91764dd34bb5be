#include <plat/safe_save.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// The file a path stands for: symbolic links followed (relative ones from
// their own folder) up to a file or a name that does not exist yet.
std::string follow_links(std::string p) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) return p;
    std::string link(buf.data(), static_cast<size_t>(n));
    if (link.empty()) return p;
    if (link[0] != '/') {
      auto slash = p.rfind('/');
      link = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + link;
    }
    p = std::move(link);
  }
  return p;  // a loop of links: writing to it fails as it should
}

}  // namespace

SafeSave::SafeSave(std::string path) : path_(std::move(path)) {}

SafeSave::~SafeSave() {
  if (begun_) finish(false);
}

bool SafeSave::begin() {
  if (begun_) finish(false);
  target_ = follow_links(path_);
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A pipe or a device: its readers expect the bytes, not a new file.
    name_ = target_;
    temp_ = false;
    begun_ = true;
    return true;
  }
  if (exists && S_ISREG(st.st_mode)) {
    mode_ = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
  }
  std::string tmpl = target_ + ".tmpXXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  if (fchmod(fd, static_cast<mode_t>(mode_)) != 0) {
    int e = errno;
    close(fd);
    unlink(tmpl.c_str());
    errno = e;
    return false;
  }
  close(fd);
  name_ = tmpl;
  temp_ = true;
  begun_ = true;
  return true;
}

bool SafeSave::finish(bool ok) {
  if (!begun_) return false;
  begun_ = false;
  if (!temp_) return ok;
  if (ok) {
    // On the disk before it takes the old file's place.
    int fd = open(name_.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) ok = false;
    if (fd >= 0) close(fd);
  }
  if (ok && std::rename(name_.c_str(), target_.c_str()) != 0) ok = false;
  if (!ok) unlink(name_.c_str());
  return ok;
}

SaveResult save_file(const std::string& path, const std::function<bool(std::FILE*)>& write) {
  SafeSave s(path);
  if (!s.begin()) return SaveResult::kCannotOpen;
  std::FILE* f = std::fopen(s.name().c_str(), "wb");
  if (!f) {
    s.finish(false);
    return SaveResult::kCannotOpen;
  }
  bool ok = write(f);
  if (std::fflush(f) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return s.finish(ok) ? SaveResult::kSaved : SaveResult::kFailed;
}

}  // namespace plat
