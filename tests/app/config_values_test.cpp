// The configuration dialog's settings without a widget: the checks of "&OK" in their order, and
// the automatic-mode key read value by value and written whole.
#include "app/config_values.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry.h"
#include "test_support.h"

using kv::app::CheckConfigEntries;
using kv::app::TAutoSettings;
using kv::app::TConfigEntries;
using kv::app::TConfigTab;
using kv::platform::TRegistry;
using kv::ui::MessageIcon;

namespace {

// The same key also appears as the section header "[HKEY_CURRENT_USER" + kAuto + "]" in the
// settings file.
constexpr const char *kAuto = "\\Software\\Halvern\\Korvane\\Auto";

// Entries that pass every check: dial-up with an entry, a server, sane spin edits, mail and
// logging off.
TConfigEntries Good() {
  // Spin-edit entries hold both the typed text and its number. The number is empty (nullopt) when
  // the text is not a number. AUseRas starts on, so the entries need a chosen dial-up connection
  // to pass.
  TConfigEntries e;
  e.Values.AServer = "ntp.example.org";
  e.ConnectionChosen = true;
  e.Timeout = {"15", 15.0};
  e.LoggingCount = {"5", 5.0};
  return e;
}

// A message of nullptr means every check passes. An empty focus means the fault names no field.
struct CheckCase {
  const char *name;
  std::function<void(TConfigEntries &)> change;
  const char *message; // nullptr: every check passes
  MessageIcon icon;
  TConfigTab tab;
  const char *focus;
};

// Lets gtest print a failing case by its name instead of by the bytes of the struct.
void PrintTo(const CheckCase &c, std::ostream *os) {
  *os << c.name;
}

const char *const kTimeout = "Bitte geben Sie das Timeout (0 bis 120) an.";
const char *const kCount = "Bitte geben Sie die Anzahl der zu speichernden Proktolle (0 bis 99) an.";

// Fills only sender, recipient and server; the port keeps its default "25".
void MailOn(TConfigEntries &e) {
  e.Values.ANetMessage = true;
  e.Values.ANetSender = "a@example.org";
  e.Values.ANetRecipient = "b@example.org";
  e.Values.ASMTPServer = "smtp.example.org";
}
// Turns logging on with a folder; the count stays at the 5 that Good() set.
void LoggingOn(TConfigEntries &e) {
  e.Values.ALogging = true;
  e.Values.ALoggingPath = "/var/log/korvane";
}
// Turns dial-up off along with its entry, so only the proxy checks apply. The port keeps its
// default "1080".
void Socks(TConfigEntries &e) {
  e.Values.AUseRas = false;
  e.Values.AUseSocks5 = true;
  e.ConnectionChosen = false;
  e.Values.ASocksIP = "127.0.0.1";
}

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, FirstFailingCheckGivesItsMessageIconTabAndFocus) {
  const CheckCase &c = GetParam();
  TConfigEntries e = Good();
  c.change(e);
  auto fault = CheckConfigEntries(e);
  if (!c.message) {
    // gtest evaluates the streamed message only when a fault is present, which is when the
    // assertion fails, so the dereference happens only then.
    EXPECT_FALSE(fault) << fault->Message.toStdString();
    return;
  }
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->Message.toStdString(), c.message);
  EXPECT_EQ(fault->Icon, c.icon);
  EXPECT_EQ(fault->Tab, c.tab);
  EXPECT_EQ(fault->Focus.toStdString(), c.focus);
}

const CheckCase kCases[] = {
    {"Good", [](TConfigEntries &) {}, nullptr, {}, {}, ""},
    {"DialUpWithoutEntry", [](TConfigEntries &e) { e.ConnectionChosen = false; },
     "Bitte wählen Sie zuerst eine DFÜ-Verbindung aus oder legen Sie eine an.", MessageIcon::Warning,
     kv::app::tabNone, ""},
    {"DialUpWithoutEntryComesFirst",
     [](TConfigEntries &e) {
       // Three faults at once, yet the dial-up message comes first: the entry check runs before
       // the server and timeout checks.
       e.ConnectionChosen = false;
       e.Values.AServer.clear();
       e.Timeout = {"", std::nullopt};
     },
     "Bitte wählen Sie zuerst eine DFÜ-Verbindung aus oder legen Sie eine an.", MessageIcon::Warning,
     kv::app::tabNone, ""},
    {"LanNeedsNoEntry",
     [](TConfigEntries &e) {
       // With LAN, no dial-up entry is needed.
       e.Values.AUseRas = false;
       e.Values.AUseLAN = true;
       e.ConnectionChosen = false;
     },
     nullptr,
     {},
     {},
     ""},
    {"SocksWithoutAddress",
     [](TConfigEntries &e) {
       Socks(e);
       // IP and port are both empty, and the IP is reported, so the IP check comes before the port
       // check.
       e.Values.ASocksIP.clear();
       e.Values.ASocksPort.clear();
     },
     "Bitte geben Sie die IP-Adresse des Socks-Proxy an.", MessageIcon::Error, kv::app::tabNone, "efIP"},
    {"SocksWithoutPort",
     [](TConfigEntries &e) {
       Socks(e);
       e.Values.ASocksPort.clear();
     },
     "Bitte geben Sie den Port des Socks-Proxy an.", MessageIcon::Error, kv::app::tabNone, "efPort"},
    {"NoServerBeforeTimeout",
     [](TConfigEntries &e) {
       e.Values.AServer.clear();
       // 0 is a valid timeout, so the only fault is the missing server. This also shows the server
       // is checked before the timeout.
       e.Timeout = {"0", 0.0};
     },
     "Bitte geben Sie die Adresse des NTP-Servers an.", MessageIcon::Error, kv::app::tabNone, "efAddress"},
    {"TimeoutEmpty",
     [](TConfigEntries &e) {
       e.Timeout = {"", std::nullopt};
     },
     kTimeout, MessageIcon::Error, kv::app::tabConnection, "efTimeout"},
    {"TimeoutAboveMax",
     [](TConfigEntries &e) {
       // 121 is one above the maximum of 120.
       e.Timeout = {"121", 121.0};
     },
     kTimeout, MessageIcon::Error, kv::app::tabConnection, "efTimeout"},
    {"TimeoutNotANumber",
     [](TConfigEntries &e) {
       e.Timeout = {"5-", std::nullopt};
     },
     kTimeout, MessageIcon::Error, kv::app::tabConnection, "efTimeout"},
    {"TimeoutTooLongANumber",
     [](TConfigEntries &e) {
       // The text parses, but its value lies far outside 0 to 120.
       e.Timeout = {"99999999999", 99999999999.0};
     },
     kTimeout, MessageIcon::Error, kv::app::tabConnection, "efTimeout"},
    {"TimeoutBounds",
     [](TConfigEntries &e) {
       // Both limits are inclusive: a timeout of 120 and a log count of 1 pass.
       e.Timeout = {"120", 120.0};
       LoggingOn(e);
       e.LoggingCount = {"1", 1.0};
     },
     nullptr,
     {},
     {},
     ""},
    {"MailWithoutSender",
     [](TConfigEntries &e) {
       MailOn(e);
       // Sender and port are both empty, and the sender is reported, so the sender check runs
       // first.
       e.Values.ANetSender.clear();
       e.Values.ASMTPPort.clear();
     },
     "Bitte geben Sie Ihr Absenderadresse für den Mailversand an.", MessageIcon::Error, kv::app::tabMail,
     "efSender"},
    {"MailWithoutRecipient",
     [](TConfigEntries &e) {
       MailOn(e);
       e.Values.ANetRecipient.clear();
     },
     "Bitte geben Sie die Zieladresse für den Mailversand an.", MessageIcon::Error, kv::app::tabMail,
     "efTarget"},
    {"MailWithoutServer",
     [](TConfigEntries &e) {
       MailOn(e);
       e.Values.ASMTPServer.clear();
     },
     "Bitte geben Sie den SMTP-Server für den Mailversand an.", MessageIcon::Error, kv::app::tabMail,
     "efSMTPServer"},
    {"MailWithoutPort",
     [](TConfigEntries &e) {
       MailOn(e);
       e.Values.ASMTPPort.clear();
     },
     "Bitte geben Sie den Port für den Mailversand an.", MessageIcon::Error, kv::app::tabMail, "efSMTPPort"},
    {"MailOffPassesEmptyFields",
     [](TConfigEntries &e) {
       // With mail off, its fields are not checked at all.
       e.Values.ASMTPPort.clear();
       e.Values.ANetSender.clear();
     },
     nullptr,
     {},
     {},
     ""},
    {"LoggingWithoutFolder",
     [](TConfigEntries &e) {
       // Logging is on, the path is still empty, and the count of 0 is also wrong. Only the folder
       // is reported, since the folder check runs before the count check.
       e.Values.ALogging = true;
       e.LoggingCount = {"0", 0.0};
     },
     "Bitte geben Sie das Protokollverzeichnis an.", MessageIcon::Error, kv::app::tabLogging, "efDirectory"},
    {"LoggingCountZero",
     [](TConfigEntries &e) {
       LoggingOn(e);
       // A count of 0 is refused; 1, as in TimeoutBounds, is the lowest accepted.
       e.LoggingCount = {"0", 0.0};
     },
     kCount, MessageIcon::Error, kv::app::tabLogging, "efAnzahl"},
    {"LoggingCountAboveMax",
     [](TConfigEntries &e) {
       LoggingOn(e);
       // 100 is one above the maximum of 99.
       e.LoggingCount = {"100", 100.0};
     },
     kCount, MessageIcon::Error, kv::app::tabLogging, "efAnzahl"},
    {"LoggingCountNotANumber",
     [](TConfigEntries &e) {
       LoggingOn(e);
       e.LoggingCount = {"-", std::nullopt};
     },
     kCount, MessageIcon::Error, kv::app::tabLogging, "efAnzahl"},
    {"LoggingOffIgnoresCount",
     [](TConfigEntries &e) {
       // With logging off, even a count that is not a number passes.
       e.LoggingCount = {"", std::nullopt};
     },
     nullptr,
     {},
     {},
     ""},
};

// Each instance is named after its case, so case names must be unique and usable as gtest names.
INSTANTIATE_TEST_SUITE_P(Config, CheckTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The value lines of the automatic key as the file holds them, in order.
std::vector<std::string> AutoLines(const std::string &file) {
  std::istringstream in(kvtest::ReadFile(file));
  std::vector<std::string> lines;
  bool inside = false;
  // Only lines inside the automatic key's section are kept, whole and in file order. The section
  // header and empty lines are left out.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '[')
      inside = line == std::string("[HKEY_CURRENT_USER") + kAuto + "]";
    else if (inside && !line.empty())
      lines.push_back(line);
  }
  return lines;
}

TEST(AutoSettings, FirstUseWritesAllTwentyValuesInOrderAndType) {
  kvtest::TempDir dir;
  TRegistry reg(dir.file("registry.reg"));
  TAutoSettings v;
  v.AServer = "pool.ntp.org";
  v.ALoggingPath = "/opt/korvane/log/";
  // Only the server and path are set. Every other value written is the settings' default, such as
  // ATimeout 15 (dword 0000000f) and ALoggingCount 5.
  kv::app::WriteAutoSettings(reg, v);
  EXPECT_EQ(AutoLines(dir.file("registry.reg")),
            (std::vector<std::string>{"\"AConnection\"=dword:00000000",
                                      "\"AServer\"=\"pool.ntp.org\"",
                                      "\"ANetMessage\"=dword:00000000",
                                      "\"ANetRecipient\"=\"\"",
                                      "\"ANetSender\"=\"\"",
                                      "\"ASMTPServer\"=\"\"",
                                      "\"ASMTPPort\"=\"25\"",
                                      "\"ASMTPUser\"=\"\"",
                                      "\"ASMTPPassword\"=\"\"",
                                      "\"AUseLAN\"=dword:00000000",
                                      "\"AUseRas\"=dword:00000001",
                                      "\"AUseSocks5\"=dword:00000000",
                                      "\"ASocksIP\"=\"\"",
                                      "\"ASocksPort\"=\"1080\"",
                                      "\"ASocksUsername\"=\"\"",
                                      "\"ASocksPassword\"=\"\"",
                                      "\"ATimeout\"=dword:0000000f",
                                      "\"ALogging\"=dword:00000000",
                                      "\"ALoggingPath\"=\"/opt/korvane/log/\"",
                                      "\"ALoggingCount\"=dword:00000005"}));
}

TEST(AutoSettings, HalfFilledKeyKeepsEveryValueThroughReadAndWrite) {
  kvtest::TempDir dir;
  const std::string file = dir.file("registry.reg");
  // Written by hand or by an older program: some values missing, one of the wrong type, the
  // dial-up switch under the other spelling.
  kvtest::WriteFile(file,
                    "[HKEY_CURRENT_USER\\Software\\Halvern\\Korvane\\Auto]\n"
                    "\"AServer\"=\"ntp.example.org\"\n"
                    "\"AUSERAS\"=dword:00000000\n"
                    "\"AUseLAN\"=dword:00000001\n"
                    "\"ANetMessage\"=\"ja\"\n"
                    "\"ALogging\"=dword:00000001\n"
                    "\"ALoggingPath\"=\"/srv/log\"\n"
                    "\"ALoggingCount\"=dword:00000030\n"
                    "\"ATimeout\"=dword:000000c8\n"
                    "\"ASMTPPassword\"=\"geh eim\\\"\"\n",
                    0600);
  TRegistry reg(file);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kAuto));
  TAutoSettings v;
  // Reading leaves values that are missing or of the wrong type untouched, so the defaults have to
  // be in place first.
  v.AConnection = 1; // the dialog's defaults, as its controls show them before reading
  v.ALoggingPath = "/prog/log/";
  kv::app::ReadAutoSettings(reg, v);
  EXPECT_EQ(v.AConnection, 1) << "missing integer keeps the default";
  EXPECT_FALSE(v.ANetMessage) << "wrong-typed switch keeps the default";
  EXPECT_FALSE(v.AUseRas);
  EXPECT_TRUE(v.AUseLAN);
  EXPECT_TRUE(v.ALogging);
  EXPECT_EQ(v.ALoggingPath, "/srv/log");
  // 48 is the 0x30 the file holds.
  EXPECT_EQ(v.ALoggingCount, 48);
  EXPECT_EQ(v.ATimeout, 200) << "the spin edit clamps when shown, not the reading";
  EXPECT_EQ(v.ASMTPPassword, "geh eim\"");
  EXPECT_EQ(v.ASMTPPort, "") << "a missing string reads as empty, as the main window reads it";

  TRegistry out(file);
  // The key exists, so it is opened without creating it.
  ASSERT_TRUE(out.OpenKey(kAuto, false));
  kv::app::WriteAutoSettings(out, v);
  // The key is closed before a fresh TRegistry reads the file back.
  out.CloseKey();
  TRegistry back(file);
  ASSERT_TRUE(back.OpenKeyReadOnly(kAuto));
  // Twenty names means the "AUSERAS" value was replaced by the written AUseRas and not kept beside
  // it.
  EXPECT_EQ(back.GetValueNames().size(), 20u) << "one value per name, whatever its spelling";
  EXPECT_TRUE(back.ReadBool("ALogging"));
  EXPECT_EQ(back.ReadString("ALoggingPath"), "/srv/log");
  EXPECT_EQ(back.ReadInteger("ALoggingCount"), 48);
  EXPECT_TRUE(back.ReadBool("AUseLAN"));
  EXPECT_FALSE(back.ReadBool("AUseRAS"));
  EXPECT_EQ(back.ReadString("AServer"), "ntp.example.org");
  EXPECT_EQ(back.ReadString("ASMTPPassword"), "geh eim\"");
  EXPECT_EQ(back.ReadInteger("AConnection"), 1);
}

// While kvnadm saves, an automatic run may read the key: it must find the old set or the new one,
// never a mix (or no connection mode at all).
TEST(AutoSettings, AReaderSeesOneWholeSetWhileAnotherProcessSavesAgainAndAgain) {
  kvtest::TempDir dir;
  const std::string file = dir.file("registry.reg");
  TAutoSettings a, b;
  a.AServer = "a.example.org";
  a.ALoggingPath = "/srv/a";
  // The values follow the order of the key's twenty values. b differs from a in every value except
  // AUseSocks5, so a read mixing the two sets equals neither.
  b = {1,     "b.example.org", true,        "to@b", "from@b", "smtp.b", "2525", "ub", "pb",     true,
       false, false,           "127.0.0.2", "1081", "sb",     "qb",     30,     true, "/srv/b", 9};
  TRegistry reg(file);
  // The file holds a whole set before the reader starts, so every read has something to find.
  kv::app::WriteAutoSettings(reg, a);

  // The writer runs in a child process with its own TRegistry. It saves 300 times, b on even
  // passes and a on odd ones. _exit ends the child without running the test program's exit
  // handlers, and an exception gives exit code 1.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    try {
      TRegistry own(file);
      for (int i = 0; i < 300; ++i)
        kv::app::WriteAutoSettings(own, i % 2 ? a : b);
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int reads = 0, mixed = 0, status = 0;
  // The parent keeps reading while the child runs. waitpid with WNOHANG returns 0 until the child
  // has ended.
  while (waitpid(writer, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // If the deadline passes, the child is killed and reaped before the test fails, so no
      // process is left behind.
      kill(writer, SIGKILL);
      waitpid(writer, &status, 0);
      FAIL() << "the writer did not finish in time";
    }
    TAutoSettings read;
    // A fresh TRegistry for each read, so every read goes to the file as it is at that moment.
    TRegistry other(file);
    ASSERT_TRUE(kv::app::ReadAutoSettings(other, read));
    ++reads;
    if (!(read == a) && !(read == b)) ++mixed;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  // At least one read must have overlapped the writer; otherwise the test would prove nothing.
  EXPECT_GT(reads, 0);
}

// A program folder this user may write (and is not root) gets "log/" beside the program; any
// other, an installed program's, the state folder, which follows XDG_STATE_HOME or HOME. Runs
// know such a folder by its shape.
TEST(DefaultLoggingPath, BesideAProgramFolderOfOnesOwnElseInTheStateFolder) {
  // Two separate folders: one stands for the program folder, the other for the state folder.
  kvtest::TempDir program, state;
  auto path = [](const std::string &dir) {
    return kv::app::DefaultLoggingPath(QString::fromStdString(dir)).toStdString();
  };
  const std::string inState = state.path() + "/korvane/log/";
  {
    kvtest::ScopedEnv env("XDG_STATE_HOME", state.path());
    EXPECT_EQ(path("/nonexistent/bin/"), inState);
    // A temporary folder of the test's own gets "log/" beside it. The exception is when running as
    // root, which always uses the state folder.
    EXPECT_EQ(path(program.path() + "/"), ::geteuid() == 0 ? inState : program.path() + "/log/");
  }
  // Known by its shape, whatever state folder the environment names now: a run from cron lacks
  // the XDG_STATE_HOME the dialog saw.
  for (const char *offered : {"/home/u/.local/state/korvane/log/", "/elsewhere/korvane/log", "/opt/kv/log/",
                              "/opt/kv/log", "/opt/kv/x/../log/", "/srv//korvane/./log/"})
    EXPECT_TRUE(kv::app::IsDefaultLoggingPath(offered, "/opt/kv/")) << offered;
  // Rejected cases: empty or relative paths, other names, a deeper folder, the program folder
  // itself, and a "log" beside it rather than in it.
  for (const char *typed : {"", "korvane/log", "/var/log/korvane", "/srv/korvane/logs", "/srv/xkorvane/log",
                            "/srv/korvane/log/typed", "/opt/kv/", "/opt/log/"})
    EXPECT_FALSE(kv::app::IsDefaultLoggingPath(typed, "/opt/kv/")) << typed;
  // A relative XDG_STATE_HOME is ignored and the state folder falls back to HOME/.local/state.
  // Both settings stay in force until the test ends.
  kvtest::ScopedEnv relative("XDG_STATE_HOME", "state"), home("HOME", state.path());
  EXPECT_EQ(path("/nonexistent/bin/"), state.path() + "/.local/state/korvane/log/");

  // No HOME and a user the user database does not know (a service's bare uid): beside the
  // program, never a folder at the root.
  if (::geteuid() != 0)
    GTEST_SKIP() << "the rest needs root to become a user the user database does not know";
  // Takes the first user id from 40000 upward that the user database does not know.
  uid_t stranger = 40000;
  while (::getpwuid(stranger))
    ++stranger;
  // setuid cannot be undone, so the id change happens in a child process. The child reports
  // through its exit code: 0 when the id changed and the path fell back to beside the program.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("HOME");
    ::unsetenv("XDG_STATE_HOME");
    ::_exit(::setuid(stranger) == 0 && path("/nonexistent/bin/") == "/nonexistent/bin/log/" ? 0 : 1);
  }
  int status = -1;
  // Waits for that child and requires exit status 0.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
}

} // namespace
