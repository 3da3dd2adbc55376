/*
 * Keeps settings in a text file laid out like a registry export: each key is a "[path]" header
 * line, followed by its values as quoted names with quoted strings, eight-digit dwords, or other
 * types kept exactly as written. TRegistry re-reads the file into `snapshot_` on each key
 * operation, and value reads are answered from that snapshot under the open key. Every write goes
 * through Update: it locks a side ".lock" file, re-reads the file, applies the change, writes a
 * per-process temporary file, syncs it and renames it over the target. The store Update wrote
 * becomes the new snapshot. Key and value names compare case-insensitively in ASCII.
 */
#include "platform/registry.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/open_entry.h"
#include "platform/system.h"

namespace kv::platform {

namespace {

// The root key: Resolve starts keys that begin with a backslash here, OpenPath falls back to it
// when no key is open, and KeyExists always reports it as present.
const char kRoot[] = "HKEY_CURRENT_USER";
// A settings file this large is not ours.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

// Folds ASCII letters only, so bytes of multi-byte UTF-8 characters stay as they are and "Ä" and
// "ä" count as different names.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The form Parse indexes keys and values by; it agrees with SameName because both fold through
// Lower.
std::string LowerName(const std::string &name) {
  std::string lower = name;
  for (char &c : lower)
    c = Lower(c);
  return lower;
}

// Compares byte by byte after folding; names of different length are unequal without a scan.
bool SameName(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// True when `path` is `ancestor` or lies below it.
bool IsAtOrBelow(const std::string &path, const std::string &ancestor) {
  if (path.size() < ancestor.size()) return false;
  if (!SameName(path.substr(0, ancestor.size()), ancestor)) return false;
  return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

// A key is stored as a one-line "[path]" header, so a name with a control character (a line
// break above all) cannot be stored; such a key is refused rather than spoil the whole file.
bool StorableKey(const std::string &path) {
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

} // namespace

namespace registry_file {

// Linear scan where the first match wins. Parse merges repeated headers and CreateKey looks before
// it appends, so each name occurs at most once.
Key *Store::FindKey(const std::string &path) {
  for (auto &k : keys)
    if (SameName(k.path, path)) return &k;
  return nullptr;
}

const Key *Store::FindKey(const std::string &path) const {
  // Reuses the mutable overload; the result goes back out as const, so nothing is changed through
  // it.
  return const_cast<Store *>(this)->FindKey(path);
}

// A key also counts as present when only a key below it is stored: a stored
// "HKEY_CURRENT_USER\A\B" makes "HKEY_CURRENT_USER\A" exist, though it has no header of its own.
bool Store::KeyExists(const std::string &path) const {
  if (SameName(path, kRoot)) return true;
  for (const auto &k : keys)
    if (IsAtOrBelow(k.path, path)) return true;
  return false;
}

// An existing key is returned with its stored spelling. The reference is valid only until the next
// push_back into `keys`.
Key &Store::CreateKey(const std::string &path) {
  if (Key *k = FindKey(path)) return *k;
  keys.push_back(Key{path, {}});
  return keys.back();
}

// An empty name finds the default value, the one written as '@'.
Value *FindValue(Key &key, const std::string &name) {
  for (auto &v : key.values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

const Value *FindValue(const Key &key, const std::string &name) {
  return FindValue(const_cast<Key &>(key), name);
}

namespace {

// Returns -1 for anything that is not a hex digit, which callers treat as malformed input.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string starting at line[pos] == '"'; leaves pos after the closing quote.
bool ParseQuoted(const std::string &line, size_t &pos, std::string &out) {
  out.clear();
  ++pos;
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= line.size()) return false;
    char e = line[pos++];
    switch (e) {
    case '\\':
      out += '\\';
      break;
    case '"':
      out += '"';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'x': {
      // Fewer than two characters left after 'x' means the escape was cut short.
      if (pos + 2 > line.size()) return false;
      int hi = HexDigit(line[pos]), lo = HexDigit(line[pos + 1]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      pos += 2;
      break;
    }
    default:
      return false;
    }
  }
  return false;
}

// The output never holds a raw line break, so a name or string always stays on its one line. Bytes
// from 0x80 up are copied unchanged.
void AppendQuoted(std::string &out, const std::string &s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      // Other control bytes become "\x" and two lower-case digits: 0x01 gives "\x01", four
      // characters plus the terminator, which fits buf[5].
      if (c < 0x20 || c == 0x7f) {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  out += '"';
}

// Trimming '\r' lets files with CRLF line ends read like LF ones. A line of blanks only becomes
// empty.
std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits into lines (without their line ends).
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

} // namespace

// On any failure `out` is reset to empty, and `why` names the 1-based line. A repeated header
// feeds the key first seen; a repeated value name replaces the earlier value at its position,
// taking the later line's spelling.
bool Parse(const std::string &text, Store &out, std::string &why) {
  out = Store{};
  std::string body = text;
  if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
  // Keys and values are found through indexes by their lower-case names, so that a file with
  // many values of one key still reads in linear time.
  std::unordered_map<std::string, size_t> key_index;
  std::vector<std::unordered_map<std::string, size_t>> value_index;
  // Marks that no header has been seen yet, so a value before the first key fails.
  constexpr size_t kNoKey = static_cast<size_t>(-1);
  size_t key = kNoKey;
  std::vector<std::string> lines = Lines(body);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string line = Trim(lines[n]);
    auto fail = [&](const std::string &what) {
      why = "Zeile " + std::to_string(n + 1) + ": " + what;
      out = Store{};
      return false;
    };
    // Comment lines, blank lines and either export header line are skipped wherever they appear,
    // not only at the top.
    if (line.empty() || line[0] == ';' || line == "Windows Registry Editor Version 5.00" ||
        line == "REGEDIT4")
      continue;
    if (line[0] == '[') {
      // "[]" is refused for its size, and "[x" for its end; "[x]" is the shortest key accepted.
      if (line.back() != ']' || line.size() < 3) return fail("fehlerhafter Schlüssel");
      std::string path = line.substr(1, line.size() - 2);
      // Refuses a deletion header ("[-...]"), an empty path component (two backslashes together)
      // and a trailing backslash.
      if (path[0] == '-' || path.find("\\\\") != std::string::npos || path.back() == '\\')
        return fail("fehlerhafter Schlüssel");
      // A header seen before, in any letter case, maps to its existing index, so "[A]" followed by
      // "[a]" fills one key spelled "A".
      const auto [it, added] = key_index.emplace(LowerName(path), out.keys.size());
      if (added) {
        out.keys.push_back(Key{path, {}});
        value_index.emplace_back();
      }
      key = it->second;
      continue;
    }
    if (key == kNoKey) return fail("Wert außerhalb eines Schlüssels");
    Value v;
    size_t pos = 0;
    // The default value keeps an empty name.
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] != '"' || !ParseQuoted(line, pos, v.name)) {
      return fail("fehlerhafter Wertname");
    }
    // Only line ends were trimmed, so no blank may stand between the name and '=': a line like
    // `"a" = "b"` fails here.
    if (pos >= line.size() || line[pos] != '=') return fail("'=' erwartet");
    std::string data = Trim(line.substr(pos + 1));
    if (!data.empty() && data[0] == '"') {
      size_t p = 0;
      // p != data.size() refuses text after the closing quote.
      if (!ParseQuoted(data, p, v.text) || p != data.size()) return fail("fehlerhafter Text");
      v.type = TRegDataType::rdString;
    } else if (data.compare(0, 6, "dword:") == 0) {
      // Always eight digits: a shorter number is a line cut short, not a smaller value.
      std::string hex = data.substr(6);
      // Example: "dword:0000002a" reads as 42; "dword:2a" fails.
      if (hex.size() != 8) return fail("fehlerhafter DWORD-Wert");
      uint32_t d = 0;
      for (char c : hex) {
        int h = HexDigit(c);
        if (h < 0) return fail("fehlerhafter DWORD-Wert");
        d = d * 16 + static_cast<uint32_t>(h);
      }
      v.type = TRegDataType::rdInteger;
      v.dword = d;
    } else if (data.find(':') != std::string::npos || data == "-") {
      // Another type (hex, qword, a deletion mark): kept as written, with its continuation lines.
      v.type = TRegDataType::rdUnknown;
      v.text = data;
      // Example: "hex:01,\" followed by "  02" gives "hex:01,\", a line break, and "  02". The
      // next line is added untrimmed, apart from trailing CRs, so Format writes it back as read.
      while (!v.text.empty() && v.text.back() == '\\') {
        // A continuation mark with nothing after it is a value cut short; written back, it
        // would swallow the line that follows it.
        if (n + 1 >= lines.size() || Trim(lines[n + 1]).empty()) return fail("Wert nach '\\' abgeschnitten");
        std::string next = lines[++n];
        while (!next.empty() && next.back() == '\r')
          next.pop_back();
        v.text += '\n' + next;
      }
    } else {
      return fail("unbekannter Werttyp");
    }
    // `key` is an index into out.keys, and `value_index` holds one map for each key, in the same
    // order.
    std::vector<Value> &values = out.keys[key].values;
    const auto [it, added] = value_index[key].emplace(LowerName(v.name), values.size());
    if (added)
      values.push_back(std::move(v));
    else
      values[it->second] = std::move(v);
  }
  return true;
}

// Writes a comment line, then each key after a blank line, with its values in stored order. Key
// paths are written as they are, which is why StorableKey keeps control characters out of them.
// rdUnknown text is written verbatim, and its line breaks bring back the continuation lines.
std::string Format(const Store &store) {
  std::string out = "; Korvane settings\n";
  for (const auto &k : store.keys) {
    out += "\n[" + k.path + "]\n";
    for (const auto &v : k.values) {
      if (v.name.empty())
        out += '@';
      else
        AppendQuoted(out, v.name);
      out += '=';
      switch (v.type) {
      case TRegDataType::rdString:
        AppendQuoted(out, v.text);
        break;
      case TRegDataType::rdInteger: {
        char buf[16];
        // A uint32_t always fits eight hex digits, the exact width Parse requires.
        std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
        out += buf;
        break;
      }
      case TRegDataType::rdUnknown:
        out += v.text;
        break;
      }
      out += '\n';
    }
  }
  return out;
}

} // namespace registry_file

namespace {

using registry_file::Store;

// Missing is kept apart from Unreadable, so an absent file is neither set aside nor warned about.
enum class LoadStatus { Ok, Missing, Unreadable };

// What a name stands for when it is no settings or lock file, for the messages.
std::string EntryKind(const struct stat &st) {
  if (S_ISLNK(st.st_mode)) return "eine symbolische Verknüpfung";
  if (S_ISFIFO(st.st_mode)) return "eine benannte Pipe (FIFO)";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "ein Gerät";
  if (S_ISDIR(st.st_mode)) return "ein Ordner";
  if (S_ISSOCK(st.st_mode)) return "ein Socket";
  if (S_ISREG(st.st_mode)) return "eine Datei mit mehreren Namen";
  return "ein unbekannter Dateityp";
}

// Reads `file`, a name with no link left in it (see FollowLinks). Anything but a regular file is
// unreadable and never opened: a FIFO or a device there would hold the reader.
LoadStatus Load(const std::string &file, Store &store, std::string &why) {
  store = Store{};
  TOpenRequest request;
  request.accept = RegularFile;
  const TOpenResult opened = OpenEntry(file, request);
  if (opened.Refused()) {
    why = "keine gewöhnliche Datei, sondern " + EntryKind(opened.st);
    return LoadStatus::Unreadable;
  }
  if (!opened.Opened()) {
    if (opened.error == ENOENT) return LoadStatus::Missing;
    why = ErrnoText(opened.error);
    return LoadStatus::Unreadable;
  }
  const int fd = opened.fd;
  if (opened.st.st_size > kMaxFileSize) {
    why = "Datei zu groß";
    ::close(fd);
    return LoadStatus::Unreadable;
  }
  std::string text;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = ErrnoText(errno);
      ::close(fd);
      return LoadStatus::Unreadable;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // Catches a file that grew after the status was taken, so text never holds much more than
    // kMaxFileSize plus one buffer.
    if (static_cast<off_t>(text.size()) > kMaxFileSize) {
      why = "Datei zu groß";
      ::close(fd);
      return LoadStatus::Unreadable;
    }
  }
  ::close(fd);
  // A parse error is Unreadable, with the reason Parse gave.
  return registry_file::Parse(text, store, why) ? LoadStatus::Ok : LoadStatus::Unreadable;
}

// Examples: "a" gives ".", "/a" gives "/", "/x/y/z" gives "/x/y".
std::string DirectoryOf(const std::string &file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

std::string FileNameOf(const std::string &file) {
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// The file a settings path stands for: a symbolic link (a managed dotfile) is followed to its
// target, which is read and replaced while the link stays. A loop of links is left as it is;
// reading it then fails and says so.
std::string FollowLinks(const std::string &file) {
  std::string path = file;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    // A result filling the whole buffer may be cut short, so the name is returned as it stands.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return path;
    const std::string next(target, static_cast<size_t>(n));
    path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
  }
  return path;
}

// Removes the temporary files that writers which died before their rename left beside `file`
// (full copies of the settings, passwords included). A file whose process still runs is kept.
void RemoveStaleTemporaries(const std::string &file) {
  const std::string dir = DirectoryOf(file);
  const std::string prefix = FileNameOf(file) + ".tmp-";
  DIR *d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
      continue;
    // At most nine digits, so stol cannot overflow; a pid of 0 is skipped next.
    const pid_t pid = static_cast<pid_t>(std::stol(name.substr(prefix.size())));
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    ::unlink((dir + "/" + name).c_str());
  }
  ::closedir(d);
}

void MakeSettingsFolder(const std::string &dir) {
  // A nonzero result is used as an errno value in the message.
  if (const int err = MakeDirectories(dir))
    throw ERegistryException("Der Ordner " + dir + " kann nicht angelegt werden: " + ErrnoText(err));
}

// Short writes go on from where they stopped, and EINTR is retried. A write of zero bytes counts
// as failure so the loop cannot spin; errno stays set for the caller.
bool WriteAll(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// An exclusive lock on a side file; the settings file itself is replaced on every write, so it
// cannot carry the lock. Another holder is waited for as long as the registry allows.
class FileLock {
public:
  // Without O_EXCL an existing lock file is reused; a new one is created with mode 0600. Locked
  // returns; Failed throws with the saved errno; any other outcome throws ERegistryLockHeld,
  // flagged as stopped when it is Stopped.
  FileLock(const std::string &path, const TRegistry &reg) {
    // Only a regular file with one name serves: a FIFO, a device or a link there is no lock file,
    // and its open could wait or act by itself.
    TOpenRequest request;
    request.flags = O_RDWR | O_CREAT;
    request.accept = SingleRegular;
    const TOpenResult opened = OpenEntry(path, request);
    if (opened.Refused())
      throw ERegistryException("Die Sperrdatei " + path + " ist " + EntryKind(opened.st) +
                               " und wird nicht als Sperrdatei verwendet. Die Einstellungen können erst "
                               "wieder gespeichert werden, wenn sie entfernt ist.");
    if (!opened.Opened())
      throw ERegistryException("Die Sperrdatei " + path +
                               " kann nicht geöffnet werden: " + ErrnoText(opened.error));
    fd_ = opened.fd;
    const TLockWait locked = LockExclusive(fd_, kLockFileWait, reg.StopSource);
    if (locked == TLockWait::Locked) return;
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd_);
    if (locked == TLockWait::Failed)
      throw ERegistryException("Die Sperrdatei " + path + " kann nicht gesperrt werden: " + ErrnoText(err));
    throw ERegistryLockHeld(path, locked == TLockWait::Stopped);
  }
  ~FileLock() { ::close(fd_); } // closing releases the lock
  FileLock(const FileLock &) = delete;
  FileLock &operator=(const FileLock &) = delete;

private:
  int fd_ = -1;
};

// Moves an unreadable settings file aside under a name of its own and says so.
void SetAside(const std::string &file, const std::string &why) {
  char stamp[32];
  time_t now = ::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string aside;
  for (int i = 0;; ++i) {
    aside = file + ".unreadable-" + stamp + (i ? "-" + std::to_string(i) : "");
    struct stat st {};
    if (::lstat(aside.c_str(), &st) != 0) break;
  }
  if (::rename(file.c_str(), aside.c_str()) != 0)
    throw ERegistryException("Die Einstellungsdatei " + file + " ist nicht lesbar (" + why +
                             ") und kann nicht beiseite gelegt werden: " + ErrnoText(errno));
  SayOnStandardError("Die Einstellungsdatei " + file + " war nicht lesbar (" + why +
                     "). Sie wurde unverändert nach " + aside +
                     " verschoben; neue Einstellungen werden in einer neuen Datei gespeichert.");
}

// One write: lock, re-read, apply `change`, write a temporary file, fsync, rename over the old one.
// Through a symbolic link the link's target is the file read and replaced.
Store Update(const TRegistry &reg, const std::function<void(Store &)> &change) {
  const std::string &file = reg.FileName();
  MakeSettingsFolder(DirectoryOf(file));
  FileLock lock(file + ".lock", reg);
  const std::string target = FollowLinks(file);
  const std::string dir = DirectoryOf(target);
  RemoveStaleTemporaries(target);

  Store store;
  std::string why;
  if (Load(target, store, why) == LoadStatus::Unreadable) {
    SetAside(target, why);
    store = Store{};
  }
  change(store);

  // The process id in the name lets RemoveStaleTemporaries tell whether its writer still runs.
  std::string temp = target + ".tmp-" + std::to_string(::getpid());
  ::unlink(temp.c_str()); // a leftover of a crashed writer with the same process id
  TOpenRequest request;
  // O_EXCL after the unlink: if some other entry appears at this name meanwhile, the create fails
  // instead of writing through it.
  request.flags = O_WRONLY | O_CREAT | O_EXCL;
  const TOpenResult created = OpenEntry(temp, request);
  if (!created.Opened())
    throw ERegistryException("Die Einstellungen können nicht gespeichert werden (" + temp +
                             "): " + ErrnoText(created.error));
  const int fd = created.fd;
  // fchmod sets 0600 whatever the umask left. fsync before the rename means the name never points
  // to a file whose data is not yet on disk.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, registry_file::Format(store)) && ::fsync(fd) == 0;
  int err = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    throw ERegistryException("Die Einstellungen können nicht gespeichert werden (" + file +
                             "): " + ErrnoText(err));
  }
  // Syncing the folder makes the rename itself durable; if the folder cannot be opened, the save
  // still counts as done.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return store;
}

std::string Env(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "";
}

} // namespace

// When waiting was stopped, the message leaves out how many seconds were waited.
ERegistryLockHeld::ERegistryLockHeld(const std::string &lock_file, bool stopped)
    : ERegistryException(
          "Die Sperrdatei „" + lock_file + "“ wird " +
          (stopped
               ? std::string()
               : "seit " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLockFileWait).count()) +
                     " Sekunden ") +
          "von einem anderen Programm gehalten."),
      lock_file_(lock_file) {}

// The builders chain and keep their order. The same name given twice is applied twice by
// StoreValues, and the later one wins.
TRegValues &TRegValues::String(const std::string &name, const std::string &value) {
  values_.push_back({name, TRegDataType::rdString, value, 0});
  return *this;
}

TRegValues &TRegValues::Integer(const std::string &name, int32_t value) {
  // Negative numbers are kept in two's complement: -1 is stored as 0xffffffff and written
  // "dword:ffffffff".
  values_.push_back({name, TRegDataType::rdInteger, "", static_cast<uint32_t>(value)});
  return *this;
}

TRegValues &TRegValues::Bool(const std::string &name, bool value) {
  return Integer(name, value ? 1 : 0);
}

TRegistry::TRegistry() : TRegistry(DefaultFileName()) {}

TRegistry::TRegistry(std::string file) : file_(std::move(file)) {}

// A relative XDG_CONFIG_HOME is ignored, as is an unset one.
std::string TRegistry::DefaultFileName() {
  std::string base = Env("XDG_CONFIG_HOME");
  if (base.empty() || base[0] != '/') base = HomeDirectory() + "/.config";
  return base + "/korvane/registry.reg";
}

// A leading backslash starts from the root, anything else from the open key, and empty components
// are dropped. With "HKEY_CURRENT_USER\A" open, "B\\C\" gives "HKEY_CURRENT_USER\A\B\C"; "\X"
// gives "HKEY_CURRENT_USER\X". An empty key gives the base path unchanged.
std::string TRegistry::Resolve(const std::string &key) const {
  std::string path = !key.empty() && key[0] == '\\' ? kRoot : OpenPath();
  size_t pos = 0;
  while (pos <= key.size()) {
    size_t end = key.find('\\', pos);
    if (end == std::string::npos) end = key.size();
    if (end > pos) path += "\\" + key.substr(pos, end - pos);
    pos = end + 1;
  }
  return path;
}

// Load clears `snapshot_` first, so a missing or unreadable file leaves it empty and the defaults
// apply. The warning is shared by every TRegistry in the process and shows once. Only Update sets
// a file aside.
void TRegistry::Reload() {
  std::string why;
  if (Load(FollowLinks(file_), snapshot_, why) == LoadStatus::Unreadable) {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
      SayOnStandardError("Die Einstellungsdatei " + file_ + " ist nicht lesbar (" + why +
                         "); es gelten die Vorgaben.");
  }
}

// Reads the file afresh, and writes only when the key is absent and may be created. A key present
// only through a key below it is opened without writing its header; a later write adds it.
bool TRegistry::OpenKey(const std::string &key, bool can_create) {
  std::string path = Resolve(key);
  if (!StorableKey(path)) return false;
  Reload();
  if (!snapshot_.KeyExists(path)) {
    if (!can_create) return false;
    snapshot_ = Update(*this, [&](Store &s) { s.CreateKey(path); });
  }
  current_ = path;
  read_only_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string &key) {
  std::string path = Resolve(key);
  if (!StorableKey(path)) return false;
  Reload();
  if (!snapshot_.KeyExists(path)) return false;
  current_ = path;
  read_only_ = true;
  return true;
}

// The result comes from the store Update returned, which is the file as written.
bool TRegistry::CreateKey(const std::string &key) {
  std::string path = Resolve(key);
  if (!StorableKey(path)) return false;
  Reload();
  if (!snapshot_.KeyExists(path)) snapshot_ = Update(*this, [&](Store &s) { s.CreateKey(path); });
  return snapshot_.KeyExists(path);
}

bool TRegistry::KeyExists(const std::string &key) {
  std::string path = Resolve(key);
  if (!StorableKey(path)) return false;
  Reload();
  return snapshot_.KeyExists(path);
}

void TRegistry::CloseKey() {
  current_.clear();
  read_only_ = false;
}

std::string TRegistry::OpenPath() const {
  return current_.empty() ? kRoot : current_;
}

// Answers from the snapshot only, so it shows the file as of the last Reload or Update. An open
// key that exists only through a key below it has no entry, so nothing is found.
const registry_file::Value *TRegistry::Find(const std::string &name) const {
  const registry_file::Key *key = snapshot_.FindKey(OpenPath());
  return key ? registry_file::FindValue(*key, name) : nullptr;
}

bool TRegistry::ValueExists(const std::string &name) const {
  return Find(name) != nullptr;
}

TRegDataType TRegistry::GetDataType(const std::string &name) const {
  const auto *v = Find(name);
  return v ? v->type : TRegDataType::rdUnknown;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (const registry_file::Key *key = snapshot_.FindKey(OpenPath()))
    for (const auto &v : key->values)
      names.push_back(v.name);
  return names;
}

// A missing value gives an empty string, while ReadInteger throws for one.
std::string TRegistry::ReadString(const std::string &name) const {
  const auto *v = Find(name);
  if (!v) return "";
  if (v->type != TRegDataType::rdString) throw ERegistryException("Ungültiger Datentyp für '" + name + "'");
  return v->text;
}

int32_t TRegistry::ReadInteger(const std::string &name) const {
  const auto *v = Find(name);
  if (!v) throw ERegistryException("Der Wert '" + name + "' fehlt");
  if (v->type != TRegDataType::rdInteger) throw ERegistryException("Ungültiger Datentyp für '" + name + "'");
  // Converts back from two's complement: 0xffffffff gives -1.
  return static_cast<int32_t>(v->dword);
}

bool TRegistry::ReadBool(const std::string &name) const {
  return ReadInteger(name) != 0;
}

// The read-only check sits here and in DeleteValue; WriteValues does not consult `read_only_`.
void TRegistry::WriteValue(const registry_file::Value &value) {
  if (read_only_)
    throw ERegistryException("Der Wert '" + value.name +
                             "' kann nicht gespeichert werden: Schlüssel nur lesbar");
  StoreValues(OpenPath(), {value});
}

void TRegistry::WriteValues(const std::string &key, const TRegValues &values) {
  const std::string path = Resolve(key);
  if (!StorableKey(path))
    throw ERegistryException("Der Schlüssel '" + key + "' kann nicht gespeichert werden");
  StoreValues(path, values.Values());
}

// The key is created when missing. Each value replaces one of the same name in any letter case,
// keeping that one's position and spelling, or is appended.
void TRegistry::StoreValues(const std::string &path, const std::vector<registry_file::Value> &values) {
  snapshot_ = Update(*this, [&](registry_file::Store &s) {
    registry_file::Key &key = s.CreateKey(path);
    for (const registry_file::Value &value : values) {
      if (registry_file::Value *old = registry_file::FindValue(key, value.name)) {
        std::string stored_name = old->name; // an existing value keeps the spelling of its name
        *old = value;
        old->name = stored_name;
      } else {
        key.values.push_back(value);
      }
    }
  });
}

void TRegistry::WriteString(const std::string &name, const std::string &value) {
  WriteValue({name, TRegDataType::rdString, value, 0});
}

void TRegistry::WriteInteger(const std::string &name, int32_t value) {
  WriteValue({name, TRegDataType::rdInteger, "", static_cast<uint32_t>(value)});
}

void TRegistry::WriteBool(const std::string &name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

// The file is rewritten even when no value matched. Only the first match is removed; the file
// reader merges values of one name, so there is at most one.
bool TRegistry::DeleteValue(const std::string &name) {
  if (read_only_)
    throw ERegistryException("Der Wert '" + name + "' kann nicht gelöscht werden: Schlüssel nur lesbar");
  std::string path = OpenPath();
  bool found = false;
  snapshot_ = Update(*this, [&](Store &s) {
    if (registry_file::Key *key = s.FindKey(path)) {
      for (auto it = key->values.begin(); it != key->values.end(); ++it) {
        if (SameName(it->name, name)) {
          key->values.erase(it);
          found = true;
          break;
        }
      }
    }
  });
  return found;
}

} // namespace kv::platform
