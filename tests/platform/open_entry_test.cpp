#include "platform/open_entry.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>

#include "test_support.h"

namespace kp = kv::platform;
using kp::OpenEntry;
using kp::TOpenResult;
using kp::TOpenStatus;

namespace {

kp::TOpenRequest Request(int flags, kp::TEntryRule accept, bool follow_links = false) {
  kp::TOpenRequest request;
  request.flags = flags;
  request.accept = accept;
  request.follow_links = follow_links;
  return request;
}

// Whether anything opened `path` since the watch began.
class OpenWatch {
public:
  explicit OpenWatch(const std::string &path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
  }
  ~OpenWatch() { close(fd_); }
  bool Opened() {
    char events[1024];
    return read(fd_, events, sizeof events) > 0;
  }

private:
  int fd_;
};

// OpenEntry with a deadline: an open that waits on the FIFO at `name` fails the test and is then
// released, so that a regression does not hang the suite.
TOpenResult OpenInTime(const std::string &name, const kp::TOpenRequest &request) {
  auto opening = std::async(std::launch::async, [&] { return OpenEntry(name, request); });
  if (opening.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    ADD_FAILURE() << "the open waits";
    const int release = open(name.c_str(), O_RDWR | O_NONBLOCK);
    opening.wait();
    close(release);
  }
  return opening.get();
}

void Close(const TOpenResult &result) {
  if (result.fd >= 0) close(result.fd);
}

// Runs `body` in a child that sees an empty folder in place of /proc (in a mount namespace of its
// own, within a user namespace where that takes one) and expects it to end without a failure.
// False where no such namespace can be made.
bool WithoutProc(const std::function<void()> &body) {
  std::fflush(stdout);
  const std::string map = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1";
  const pid_t child = fork();
  if (child == 0) {
    // Root's own mount namespace; another user's in a user namespace where it stays itself.
    const int fd = unshare(CLONE_NEWNS) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0
                       ? -1
                       : open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
    if (fd >= 0 && write(fd, map.data(), map.size()) != ssize_t(map.size())) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(77);
    body();
    std::fflush(stdout);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || (WIFEXITED(status) && WEXITSTATUS(status) == 77))
    return false;
  EXPECT_EQ(status, 0) << "without /proc";
  return true;
}

// Without /proc the entry held is opened by its name once more: a FIFO swapped in after the
// handle is then refused instead of opened, and only a folder that no other user may change
// serves.
void SwappedEntries(bool proc) {
  kvtest::TempDir dir;
  const std::string name = dir.file("entry"), fifo = dir.file("pipe"), shadow = dir.file("shadow");
  kvtest::WriteFile(shadow, "secret", 0600);
  OpenWatch shadow_opens(shadow);
  struct Case {
    int flags;
    kp::TEntryRule rule;
    TOpenStatus status;
    int error;
    bool after_handle = false;
  };
  // A FIFO the rule refuses is not even opened (that alone wakes a writer waiting behind it); one
  // it takes is opened without waiting for the other end. Swapped in once the handle is taken,
  // the entry held is opened instead.
  for (const Case &c :
       {Case{O_RDONLY, kp::RegularFile, TOpenStatus::Refused, 0},
        Case{O_WRONLY, kp::RegularFile, TOpenStatus::Refused, 0},
        Case{O_RDWR, kp::RegularFile, TOpenStatus::Refused, 0},
        Case{O_RDONLY, kp::AnyEntry, TOpenStatus::Opened, 0},
        Case{O_WRONLY, kp::AnyEntry, TOpenStatus::Failed, ENXIO},
        Case{O_RDWR, kp::RegularFile, proc ? TOpenStatus::Opened : TOpenStatus::Refused, 0, true}}) {
    SCOPED_TRACE(c.flags);
    unlink(name.c_str());
    kvtest::WriteFile(name, "x");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    OpenWatch fifo_opens(fifo);
    const std::function<void(const std::string &)> swap_in = [&](const std::string &) {
      ASSERT_EQ(rename(fifo.c_str(), name.c_str()), 0);
    };
    kp::TOpenEntryHook swap(c.after_handle ? nullptr : swap_in, c.after_handle ? swap_in : nullptr);
    const TOpenResult result = OpenInTime(name, Request(c.flags, c.rule));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.error, c.error);
    EXPECT_TRUE(c.rule == kp::AnyEntry || !fifo_opens.Opened()) << "the FIFO was opened";
    Close(result);
  }
  // A link is not followed, whatever the rule would say of its target; a second name the file
  // got after its handle was judged is seen through the open file.
  for (const kp::TEntryRule rule : {kp::RegularFile, kp::AnyEntry, kp::SingleRegular}) {
    unlink(name.c_str());
    kvtest::WriteFile(name, "x");
    const bool second = rule == kp::SingleRegular;
    kp::TOpenEntryHook swap(
        [&](const std::string &) {
          if (second) return;
          ASSERT_EQ(unlink(name.c_str()), 0);
          ASSERT_EQ(symlink(shadow.c_str(), name.c_str()), 0);
        },
        [&](const std::string &) {
          ASSERT_TRUE(!second || link(name.c_str(), dir.file("second").c_str()) == 0);
        });
    const TOpenResult result = OpenEntry(name, Request(O_RDWR, rule));
    EXPECT_TRUE(result.Refused() && (second ? result.st.st_nlink == 2 : S_ISLNK(result.st.st_mode)));
    Close(result);
  }
  EXPECT_FALSE(shadow_opens.Opened());
  if (proc) return;
  for (const mode_t mode : {0777, 01777}) {
    ASSERT_EQ(chmod(dir.path().c_str(), mode), 0);
    const TOpenResult result = OpenEntry(name, Request(O_RDONLY, kp::RegularFile));
    EXPECT_EQ(result.status, mode == 0777 ? TOpenStatus::Refused : TOpenStatus::Opened) << mode;
    Close(result);
  }
  ASSERT_EQ(symlink(name.c_str(), dir.file("link").c_str()), 0);
  const int fd = kp::OpenRegularFile(dir.file("link"));
  EXPECT_GE(fd, 0) << "a link followed";
  close(fd);
}

} // namespace

TEST(OpenEntry, AnEntrySwappedInAfterTheLookIsNeitherWaitedOnNorFollowed) {
  SwappedEntries(true);
  if (!WithoutProc([] { SwappedEntries(false); }))
    std::printf("no mount namespace of its own here: the path without /proc is not tried\n");
}

TEST(OpenEntry, ARefusalIsTheResultsOwnAndAFailureKeepsItsErrno) {
  kvtest::TempDir dir;
  const std::string file = dir.file("file"), second = dir.file("second"), fifo = dir.file("pipe");
  const std::string link = dir.file("link");
  kvtest::WriteFile(file, "x", 0600);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  TOpenResult result = OpenEntry(link, Request(O_RDWR, kp::OwnSingleRegular, true));
  ASSERT_TRUE(result.Opened()) << "a link is taken when followed";
  EXPECT_EQ(fcntl(result.fd, F_GETFL) & O_NONBLOCK, 0) << "reads and writes wait again";
  Close(result);

  ASSERT_EQ(::link(file.c_str(), second.c_str()), 0);
  const std::pair<std::string, kp::TEntryRule> refused[] = {{fifo, kp::RegularFile},
                                                            {link, kp::AnyEntry},
                                                            {file, kp::SingleRegular},
                                                            {"/dev/null", kp::RegularFile}};
  for (const auto &[name, rule] : refused) {
    result = OpenEntry(name, Request(O_WRONLY, rule));
    EXPECT_TRUE(result.Refused() && result.error == 0 && result.fd == -1) << name;
  }
  unlink(second.c_str());
  result = OpenEntry(dir.file("none"), Request(O_RDONLY, kp::AnyEntry));
  EXPECT_TRUE(result.status == TOpenStatus::Failed && result.error == ENOENT);

  // An append-only file refuses a write that does not append: the system's EPERM, no refusal.
  if (kvtest::SetAppendOnly(file, true)) {
    result = OpenEntry(file, Request(O_WRONLY, kp::RegularFile));
    kvtest::SetAppendOnly(file, false);
    EXPECT_TRUE(result.status == TOpenStatus::Failed && result.error == EPERM) << result.error;
    Close(result);
  } else {
    std::printf("no append-only files here: that case is skipped\n");
  }
  // A file nobody may read: EACCES (checked in a child that gives up root, which may read it all
  // the same, if it has it).
  chmod(dir.path().c_str(), 0755);
  chmod(file.c_str(), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(2);
    const TOpenResult denied = OpenEntry(file, Request(O_RDONLY, kp::RegularFile));
    _exit(denied.status == TOpenStatus::Failed && denied.error == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  chmod(file.c_str(), 0600);

  // The reader of program and picture files: regular files, links followed.
  const int fd = kp::OpenRegularFile(link);
  EXPECT_GE(fd, 0);
  close(fd);
  for (const std::string &other : {fifo, dir.path(), std::string("/dev/null")})
    EXPECT_EQ(kp::OpenRegularFile(other), -1) << other;
}

TEST(OpenEntry, CreatesANewFileWithItsModeButNeverThroughALink) {
  kvtest::TempDir dir;
  const std::string file = dir.file("new"), link = dir.file("link"), target = dir.file("target");
  const mode_t umask_before = umask(022);
  kp::TOpenRequest request = Request(O_RDWR | O_CREAT, kp::OwnSingleRegular);
  request.mode = 0640;
  TOpenResult result = OpenEntry(file, request);
  umask(umask_before);
  ASSERT_TRUE(result.Opened() && result.created);
  EXPECT_EQ(result.st.st_mode & 07777, 0640u);
  EXPECT_EQ(fcntl(result.fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_RDWR);
  Close(result);
  result = OpenEntry(file, request);
  EXPECT_TRUE(result.Opened() && !result.created);
  Close(result);
  result = OpenEntry(file, Request(O_RDWR | O_CREAT | O_EXCL, kp::AnyEntry));
  EXPECT_TRUE(result.status == TOpenStatus::Failed && result.error == EEXIST);
  {
    // Gone between the create and the open of what was there: made anew.
    kp::TOpenEntryHook remove([&](const std::string &) { unlink(file.c_str()); });
    result = OpenEntry(file, request);
  }
  EXPECT_TRUE(result.Opened() && result.created);
  Close(result);

  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  for (const kp::TEntryRule rule : {kp::RegularFile, kp::AnyEntry})
    EXPECT_TRUE(OpenEntry(link, Request(O_RDWR | O_CREAT, rule)).Refused());
  struct stat st {};
  EXPECT_NE(lstat(target.c_str(), &st), 0) << "the link's target was made";
}
