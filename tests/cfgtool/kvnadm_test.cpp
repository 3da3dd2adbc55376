// kvnadm: the built program file (display check, version record, what it links) and its
// program block on the offscreen platform.
#include "cfgtool/config_tool.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sys/wait.h>

#include "app/config_values.h"
#include "platform/registry.h"
#include "platform/ui/application.h"
#include "platform/version.h"
#include "qt_application.h"
#include "test_support.h"
#include "tests/peers/weston_peer.h"

namespace {

using Strings = std::vector<std::string>;

// Builds the path of a program in the build tree from KORVANE_BUILD_DIR, e.g. "kvnadm" becomes
// that directory plus "/app/kvnadm"; the variable must be set in the test's environment.
std::string Program(const char *name) {
  return std::string(std::getenv("KORVANE_BUILD_DIR")) + "/app/" + name;
}

TEST(Kvnadm, WithoutADisplayItSaysSoInGermanAndEndsWithOne) {
  kvtest::TempDir home;
  kvtest::ChildProcess p;
  std::vector<std::string> argv = kvtest::NoDisplayEnv(home.path());
  argv.push_back(Program("kvnadm"));
  ASSERT_TRUE(p.Start(argv, home.file("out")));
  // Wait hands back the raw wait status, so WIFEXITED first rules out a death by signal before the
  // exit code is read.
  const int status = p.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string out = kvtest::ReadFile(home.file("out"));
  EXPECT_NE(out.find("kvnadm: Es ist keine grafische Oberfläche verfügbar"), std::string::npos) << out;
  // Unlike korvan, whose message points to "korvan /a", kvnadm's text must not offer the automatic
  // mode.
  EXPECT_EQ(out.find("/a"), std::string::npos) << "kvnadm has no automatic mode to offer: " << out;
}

// Without Qt's Wayland plugin the windows say so and the automatic mode runs offscreen; with it,
// all come up on the compositor. The automatic runs log that they have no dial-up entry.
TEST(Kvnadm, OnAWaylandOnlySessionTheWindowsNeedQtsWaylandPluginAndTheAutomaticModeRunsEither) {
  kvtest::WestonPeer weston;
  // The compositor peer must come up; otherwise KV_REQUIRE_PEER is given weston.why() as the
  // reason.
  KV_REQUIRE_PEER(weston.Start(), weston.why());
  kvtest::TempDir home, log;
  // Switches on logging into the separate log folder, so that each automatic run leaves a numbered
  // korvanlog file there.
  kv::platform::TRegistry r(home.file(".config/korvane/registry.reg"));
  ASSERT_TRUE(r.OpenKey(kv::app::kAutoKey, true));
  r.WriteBool("ALogging", true);
  r.WriteString("ALoggingPath", log.path());
  // Three runs, each made twice: korvan's window, korvan's automatic mode and kvnadm's window.
  for (const Strings &run :
       {Strings{Program("korvan")}, Strings{Program("korvan"), "/a"}, Strings{Program("kvnadm")}}) {
    kvtest::ChildProcess hidden, shown;
    // All hidden runs append to one "hidden" file, so its full text below holds the three runs'
    // lines in this order.
    ASSERT_TRUE(hidden.Start(weston.Session(home.path(), run, false), home.file("hidden")));
    const int status = hidden.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(WIFEXITED(status)) << "Qt did not abort: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_TRUE(shown.Start(weston.Session(home.path(), run, true), home.file("shown")));
    // A window run is done once it is on Wayland; the "/a" run, the only one with two words, also
    // waits for korvanlog.002, the shown run's log, because .001 is the hidden run's.
    EXPECT_TRUE(kvtest::WaitUntil([&] {
      return kvtest::OnWayland(shown.pid()) &&
             (run.size() == 1 || std::filesystem::exists(log.file("korvanlog.002")));
    })) << kvtest::ReadFile(home.file("shown"));
    EXPECT_TRUE(shown.Running());
  }
  const std::string unserved =
      ": Es ist keine grafische Oberfläche verfügbar, die das Programm nutzen kann "
      "(WAYLAND_DISPLAY=wayland-kv antwortet, aber die Wayland-Unterstützung von Qt fehlt). "
      "Bitte installieren Sie das Paket qt6-wayland.";
  // The hidden "/a" run prints no display message, only its dial-up error, because it runs
  // offscreen.
  EXPECT_EQ(kvtest::ReadFile(home.file("hidden")),
            "korvan" + unserved + " Ohne Oberfläche läuft nur der Automatik-Modus: korvan /a\n" +
                "korvan: Fehler: Bitte wählen Sie zuerst eine DFÜ-Verbindung aus oder legen Sie eine an.\n" +
                "kvnadm" + unserved + "\n");
  EXPECT_NE(kvtest::ReadFile(log.file("korvanlog.001")).find("DUN dialing not started"), std::string::npos);
  // The shown automatic run was still running and ended with signal 15, which its log records.
  EXPECT_NE(kvtest::ReadFile(log.file("korvanlog.002")).find("Automatic run stopped by signal 15."),
            std::string::npos);
}

TEST(Kvnadm, CarriesItsOwnVersionAndDescription) {
  std::array<uint16_t, 4> numbers{};
  // The version numbers come from kvnadm's own version record; korvan carries different numbers
  // and no description record at all.
  ASSERT_EQ(kv::platform::ReadFileVersion(Program("kvnadm"), numbers), kv::platform::VersionRead::Found);
  EXPECT_EQ(numbers, (std::array<uint16_t, 4>{3, 0, 0, 16}));
  std::string description;
  ASSERT_EQ(kv::platform::ReadFileDescription(Program("kvnadm"), description),
            kv::platform::VersionRead::Found);
  EXPECT_EQ(description, "Korvane 2005 Konfiguration Automatik-Modus");
  ASSERT_EQ(kv::platform::ReadFileVersion(Program("korvan"), numbers), kv::platform::VersionRead::Found);
  EXPECT_EQ(numbers, (std::array<uint16_t, 4>{2005, 0, 0, 27}));
  EXPECT_EQ(kv::platform::ReadFileDescription(Program("korvan"), description),
            kv::platform::VersionRead::NoRecord);
}

// The configuration tool shares the dialog and the phone-book listing, nothing of the time
// client's run: no query, dialler, logger, mail, update or main window code is in the file.
TEST(Kvnadm, LinksNothingOfTheTimeClientsRun) {
  // Reads the whole program file as bytes; a class name missing from them means its code was not
  // linked. The two presence checks come first, so an empty or failed read cannot pass the absence
  // checks.
  const std::string image = kvtest::ReadFile(Program("kvnadm"));
  ASSERT_NE(image.find("TConfigForm"), std::string::npos);
  ASSERT_NE(image.find("TDialUp"), std::string::npos);
  for (const char *name : {"TSNTPSend", "TBlockSocket", "TPppdRasBackend", "TFastLog", "TSmtpClient",
                           "THttpTransfer", "TKvWebUpdate", "TMainForm", "TAboutBox"})
    EXPECT_EQ(image.find(name), std::string::npos) << name;
  EXPECT_EQ(image.find("libcurl"), std::string::npos);
}

TEST(Kvnadm, ProgramBlockShowsTheDialogAsMainWindowAndEndsWithIt) {
  // The returned form owns the dialog, which is already shown when StartConfigTool returns.
  std::unique_ptr<kv::app::TConfigForm> form = kv::cfgtool::StartConfigTool();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(kv::ui::Application().Title(), "Korvane - Konfiguration");
  const QString help = kv::ui::Application().HelpFile();
  EXPECT_TRUE(help.startsWith('/') && help.endsWith("/korvan.hlp")) << help.toStdString();
  // "&Abbrechen" ends the message loop.
  QTimer::singleShot(0, form.get(), [&] { form->findChild<QPushButton *>("btnCancel")->click(); });
  QTimer guard;
  guard.setSingleShot(true);
  // If the dialog never ends the loop, the guard exits it with 2 after 20 s, so the test fails
  // instead of hanging.
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  guard.start(20000);
  EXPECT_EQ(QApplication::exec(), 0);
  // Ending the loop through the cancel button also hides the dialog.
  EXPECT_FALSE(form->isVisible());
}

} // namespace
