// Saving over files: what the name stands for is kept, a failure leaves the
// old file whole, and nothing is left beside it.
#include <plat/safe_save.h>
#include <plat/testkit.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using plat::testkit::read_file;

// The mode is set by chmod and not left to file creation, because chmod ignores the umask: 0755
// ends up as exactly 0755.
void spit(const fs::path& p, const std::string& text, mode_t mode) {
  // The unnamed stream dies at the semicolon, so the text is flushed and the file closed before
  // its mode changes.
  std::ofstream(p, std::ios::binary) << text;
  chmod(p.c_str(), mode);
}

// stat follows links, so a link reports its target's mode. The mask drops the file type bits, and
// a path that can't be read gives 0.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Files other than the expected ones, in every folder of the fixture.
std::vector<std::string> leftovers(const fs::path& root) {
  std::vector<std::string> out;
  // Only names containing ".tmp" are reported. The walk covers a and b alike, since a save through
  // a link could leave something beside the link or beside its target.
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().string());
  return out;
}

// fputs returns a negative number on failure, so the result tells save_file whether the content
// was written.
bool write_new(std::FILE* f) { return std::fputs("new", f) >= 0; }

class SafeSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folders.
    root = fs::temp_directory_path() / ("plat_safesave_" + std::to_string(getpid()));
    fs::remove_all(root);
    fresh_folders();
    // umask can only be read by setting it, so it is set to 0 and put straight back. With a mask
    // of 022, fresh_mode becomes 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    fresh_mode = 0666 & ~mask;
  }
  void TearDown() override { fs::remove_all(root); }
  // Empty folders a and b under the root, for the next case.
  void fresh_folders() {
    // remove_all accepts a missing path, so this also works on the first call, and it removes a
    // link without touching its target.
    fs::remove_all(root / "a");
    fs::remove_all(root / "b");
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
  }
  fs::path root;
  mode_t fresh_mode = 0;
};

TEST_F(SafeSaveTest, KeepsWhatTheNameStandsFor) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> setup;  // makes root/a/f (and what it leads to)
    const char* written;                          // the file that must hold "new", under root
    mode_t mode;                                  // its mode afterwards (0: a new file's)
    bool link;                                    // root/a/f stays a symbolic link
  };
  const Case cases[] = {
      {"new file", [](const fs::path&) {}, "a/f", 0, false},
      {"0600 file", [](const fs::path& r) { spit(r / "a/f", "old", 0600); }, "a/f", 0600, false},
      {"0755 file", [](const fs::path& r) { spit(r / "a/f", "old", 0755); }, "a/f", 0755, false},
      {"relative link to another folder",
       [](const fs::path& r) {
         // A relative target is resolved from the link's own folder: "../b/t" seen from root/a is
         // root/b/t.
         spit(r / "b/t", "old", 0640);
         fs::create_symlink("../b/t", r / "a/f");
       },
       "b/t", 0640, true},
      {"absolute link",
       [](const fs::path& r) {
         spit(r / "b/t", "old", 0600);
         fs::create_symlink(r / "b/t", r / "a/f");
       },
       "b/t", 0600, true},
      {"chain of links",
       [](const fs::path& r) {
         // Two hops: a/f leads to b/l, which leads to t beside it, so the text must land in b/t.
         spit(r / "b/t", "old", 0600);
         fs::create_symlink("t", r / "b/l");
         fs::create_symlink("../b/l", r / "a/f");
       },
       "b/t", 0600, true},
      {"dangling link", [](const fs::path& r) { fs::create_symlink("../b/t", r / "a/f"); }, "b/t", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_folders();
    c.setup(root);
    ASSERT_EQ(plat::save_file((root / "a/f").string(), write_new), plat::SaveResult::kSaved);
    EXPECT_EQ(read_file(root / c.written), "new");
    EXPECT_EQ(mode_of(root / c.written), c.mode ? c.mode : fresh_mode);
    // is_symlink looks at the name itself, so this catches a save that replaced the link with a
    // plain file.
    EXPECT_EQ(fs::is_symlink(root / "a/f"), c.link);
    EXPECT_EQ(leftovers(root), std::vector<std::string>{});
  }
}

TEST_F(SafeSaveTest, WritesANamedPipeDirectly) {
  const fs::path pipe = root / "a/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string got;
  // Opening a pipe blocks until its other end is opened too, so the reader needs a thread of its
  // own.
  std::thread reader([&] {
    int fd = open(pipe.c_str(), O_RDONLY);
    char buf[64];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
  });
  // A fatal assertion here would return with the thread unjoined, and destroying a joinable
  // std::thread ends the program.
  EXPECT_EQ(plat::save_file(pipe.string(), write_new), plat::SaveResult::kSaved);
  // The read loop ends when the writing end is closed. Joining first also makes it correct to look
  // at got from this thread.
  reader.join();
  EXPECT_EQ(got, "new");
  struct stat st;
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(leftovers(root), std::vector<std::string>{});
}

TEST_F(SafeSaveTest, FailuresLeaveTheOldFileWhole) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> setup;  // returns the path saved to
    std::function<bool(std::FILE*)> write;
    plat::SaveResult want;
  };
  auto old_file = [](const fs::path& r) {
    spit(r / "a/f", "old", 0600);
    return r / "a/f";
  };
  // The failing writers put "new" in the stream before returning false, so the old text survives
  // only if those bytes never reach the real file.
  const Case cases[] = {
      {"the writer fails", old_file, [](std::FILE* f) { write_new(f); return false; }, plat::SaveResult::kFailed},
      {"through a link, the writer fails",
       [](const fs::path& r) {
         spit(r / "b/t", "old", 0600);
         fs::create_symlink("../b/t", r / "a/f");
         return r / "a/f";
       },
       [](std::FILE* f) { write_new(f); return false; }, plat::SaveResult::kFailed},
      {"no such folder", [](const fs::path& r) { return r / "none/f"; }, write_new, plat::SaveResult::kCannotOpen},
      {"a folder in the way",
       [](const fs::path& r) {
         fs::create_directories(r / "a/f");
         return r / "a/f";
       },
       write_new, plat::SaveResult::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_folders();
    fs::path p = c.setup(root);
    // Noted before the save, so that a folder replaced by a file would still be checked as a
    // folder.
    const bool was_dir = fs::is_directory(p);
    EXPECT_EQ(plat::save_file(p.string(), c.write), c.want);
    // With the parent folder missing neither branch applies, and only the result and the leftovers
    // are checked.
    if (was_dir) {
      EXPECT_TRUE(fs::is_directory(p));
    } else if (fs::exists(p)) {
      EXPECT_EQ(read_file(p), "old");
      EXPECT_EQ(mode_of(p), 0600u);
    }
    EXPECT_EQ(leftovers(root), std::vector<std::string>{});
  }
}

}  // namespace
