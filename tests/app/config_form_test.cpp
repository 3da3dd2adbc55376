// The configuration dialog on the offscreen platform: its controls as first shown, reading the
// automatic-mode key, the checks of "&OK" as the user meets them, saving, cancelling, and
// starting the scheduler.
#include "app/config_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/main_form.h"
#include "controls/edits/tool_edit.h"
#include "platform/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "test_support.h"

using kv::app::TConfigForm;
using kv::platform::TRegistry;
using Lines = std::vector<std::string>;

namespace {

// Each test gets its own program folder, holding a "peers" folder, and its own configuration
// folder; the form under test reads its connection list from the first and saves its settings
// under the second, so nothing carries over between tests.
class ConfigFormTest : public ::testing::Test {
protected:
  // The two empty files in "peers" are the dial-up entries the connection list offers: the first
  // test expects two entries with "Provider A" chosen.
  void SetUp() override {
    std::filesystem::create_directories(prog_.file("peers"));
    for (const char *peer : {"Provider A", "Provider B"})
      kvtest::WriteFile(prog_.file("peers/") + peer, "");
  }

  // The trailing "/" matches what the form is given as program folder and what the scheduler later
  // receives as its one argument ("1|<folder>/|").
  QString ProgramDir() const { return QString::fromStdString(prog_.path() + "/"); }

  // Each call builds a new form, so a test that calls it twice holds two live instances. Waiting
  // until the window is exposed makes sizes, layout and focus real before a test measures them or
  // sends it keys.
  std::unique_ptr<TConfigForm> Show() {
    auto form =
        std::make_unique<TConfigForm>(nullptr, ProgramDir(), kv::app::PhoneBookListing(prog_.file("peers")));
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  // Uses EXPECT rather than ASSERT because an ASSERT cannot return a value from this helper. A
  // missing child still fails the test, with its name in the report.
  template <class T = QWidget> static T *Find(TConfigForm &form, const char *name) {
    T *w = form.findChild<T *>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // Replaces the text of an edit as the user would: select all, type.
  static void Type(TConfigForm &form, const char *name, const QString &text) {
    // The field takes the focus first, as a user's typing would give it. Select-all and Delete
    // clear the old text; an empty `text` then leaves the field empty, as the proxy step of the
    // failed-check test needs.
    QWidget *w = Find(form, name);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    QTest::keyClicks(w, text);
  }

  // Clicks near the left edge, where a radio button or check box has its mark.
  static void Click(TConfigForm &form, const char *name) {
    QWidget *w = Find(form, name);
    // x = 8 lands on the indicator of a radio button or check box. The y coordinate is the
    // vertical middle of the widget, whatever height the desktop's font gives it.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
  }

  // The whole settings file as text, so a test can compare it byte for byte before and after a
  // dialog closes.
  std::string RegistryText() const { return kvtest::ReadFile(TRegistry::DefaultFileName()); }

  // The value names of the automatic key, in file order.
  Lines AutoNames() const {
    std::istringstream in(RegistryText());
    Lines names;
    bool inside = false;
    // A line starting with "[" opens a section, and only the automatic key's section switches
    // `inside` on. Each value line there starts with a quoted name. For "\"AServer\"=..." the
    // second quote is at index 8, so substr(1, 7) yields "AServer".
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == '[')
        inside = line == std::string("[HKEY_CURRENT_USER") + kv::app::kAutoKey + "]";
      else if (inside && !line.empty())
        names.push_back(line.substr(1, line.find('"', 1) - 1));
    }
    return names;
  }

  // The key is opened with creation allowed, so a test can prepare it before any dialog has saved.
  // An ASSERT failure here only returns from this helper; the test that called it goes on.
  void WriteKey(const std::function<void(TRegistry &)> &fill) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kv::app::kAutoKey, true));
    fill(reg);
  }

  kvtest::TempDir config_, prog_;
  // Declared after config_ because members are built in declaration order and this one needs
  // config_'s path. It points XDG_CONFIG_HOME at that folder for the fixture's lifetime, so each
  // test starts without a settings file.
  kvtest::ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path()};
  // Records the message boxes the form shows instead of putting them on screen. Tests read them
  // through Shown() and reset the list with Clear().
  kv::ui::MessageBoxCapture boxes_;
};

TEST_F(ConfigFormTest, FirstShowHasTheFormsTextsStatesAndTabOrder) {
  auto form = Show();
  EXPECT_EQ(form->windowTitle(), "Korvane 2005 - Konfiguration Automatik-Modus");
  // At least its laid-out size, more where the desktop's font needs it; every tab title shown.
  EXPECT_GE(form->width(), 384);
  EXPECT_GE(form->height(), 368);
  // Equal minimum and maximum sizes mean the user cannot resize the dialog.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  auto *pages = Find<QTabWidget>(*form, "PageControl1");
  ASSERT_EQ(pages->count(), 3);
  const char *titles[] = {"Verbindungsoptionen", "E-Mail-Nachrichten", "Protokollierung"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages->tabText(i), titles[i]);
    EXPECT_FALSE(pages->tabIcon(i).isNull()) << i;
  }
  EXPECT_EQ(pages->currentIndex(), 0);
  // The tab bar reaches at least to the right edge of the third tab, so no tab title is cut off.
  EXPECT_GE(pages->tabBar()->width(), pages->tabBar()->tabRect(2).right());

  auto *connections = Find<QComboBox>(*form, "efConnections");
  EXPECT_EQ(connections->count(), 2);
  EXPECT_EQ(connections->currentText(), "Provider A");
  EXPECT_EQ(connections->toolTip(),
            "DFÜ-Verbindung ein, die Korvane im Automatik-\nModus zum Hinauswählen verwenden soll");
  // Dial-up is the mode chosen on first show. That is why the proxy fields are disabled below,
  // along with the mail and log fields whose check boxes start off.
  EXPECT_TRUE(Find<QRadioButton>(*form, "optDUN")->isChecked());
  EXPECT_EQ(Find<QLineEdit>(*form, "efAddress")->text(), "pool.ntp.org");
  EXPECT_EQ(Find<QLineEdit>(*form, "efPort")->text(), "1080");
  EXPECT_EQ(Find<QLineEdit>(*form, "efSMTPPort")->text(), "25");
  EXPECT_EQ(Find<QLineEdit>(*form, "efTimeout")->text(), "15");
  EXPECT_EQ(Find<QLineEdit>(*form, "efAnzahl")->text(), "5");
  EXPECT_EQ(Find<QLineEdit>(*form, "efDirectory")->text(), kv::app::DefaultLoggingPath(ProgramDir()));
  EXPECT_EQ(Find<QLineEdit>(*form, "efPassword")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QLineEdit>(*form, "efSMTPPassword")->echoMode(), QLineEdit::Password);

  for (const char *name : {"efConnections", "efAddress", "efTimeout", "chkNetMessages", "chkLogfile", "btnOK",
                           "btnCancel", "Label1", "Label8"})
    EXPECT_TRUE(Find(*form, name)->isEnabled()) << name;
  // "btnPlanner" is among the disabled controls because the program folder holds no scheduler. The
  // planner test shows that a missing file disables the button.
  for (const char *name :
       {"efIP",        "efPort",    "efUser",   "efPassword",   "Label4",     "Label5",     "Label6",
        "Label7",      "efSender",  "efTarget", "efSMTPServer", "efSMTPPort", "efSMTPUser", "efSMTPPassword",
        "Label3",      "Label10",   "Label11",  "Label12",      "Label13",    "Label14",    "lblVerzeichnis",
        "efDirectory", "lblAnzahl", "efAnzahl", "btnPlanner"})
    EXPECT_FALSE(Find(*form, name)->isEnabled()) << name;

  // Each label's accelerator leads to its field.
  const std::pair<const char *, const char *> buddies[] = {{"Label4", "efIP"},
                                                           {"Label5", "efPort"},
                                                           {"Label6", "efUser"},
                                                           {"Label7", "efPassword"},
                                                           {"Label1", "efAddress"},
                                                           {"Label8", "efTimeout"},
                                                           {"Label14", "efSender"},
                                                           {"Label3", "efTarget"},
                                                           {"Label10", "efSMTPServer"},
                                                           {"Label11", "efSMTPPort"},
                                                           {"Label12", "efSMTPUser"},
                                                           {"Label13", "efSMTPPassword"},
                                                           {"lblVerzeichnis", "efDirectory"},
                                                           {"lblAnzahl", "efAnzahl"}};
  // Each label must have its accelerator mark and its buddy field. Without a buddy, Alt plus the
  // letter would not reach the field.
  for (auto [label, field] : buddies) {
    EXPECT_EQ(Find<QLabel>(*form, label)->buddy(), Find(*form, field)) << label;
    EXPECT_TRUE(Find<QLabel>(*form, label)->text().contains('&')) << label;
  }

  // Tab order through the three pages, then the buttons.
  const Lines order = {"optDUN",         "efConnections",  "optSocks5",  "efIP",         "efPort",
                       "efUser",         "efPassword",     "optLAN",     "efAddress",    "efTimeout",
                       "chkNetMessages", "efSender",       "efTarget",   "efSMTPServer", "efSMTPPort",
                       "efSMTPUser",     "efSMTPPassword", "chkLogfile", "efDirectory",  "efAnzahl",
                       "btnOK",          "btnCancel",      "btnPlanner"};
  Lines chain;
  // The loop follows the focus chain from optDUN and keeps only the listed names, skipping labels,
  // tab bars and Qt's own widgets. It stops once as many names are gathered as the list holds. If
  // the chain wraps before all are found, a name appears twice and the comparison fails.
  for (QWidget *w = Find(*form, "optDUN"); chain.size() < order.size(); w = w->nextInFocusChain()) {
    const std::string name = w->objectName().toStdString();
    if (std::find(order.begin(), order.end(), name) != order.end()) chain.push_back(name);
  }
  EXPECT_EQ(chain, order);
  // Being the default button, "&OK" is what Enter presses.
  EXPECT_TRUE(Find<QPushButton>(*form, "btnOK")->isDefault());
}

TEST_F(ConfigFormTest, LogFolderEditAndHelpTopics) {
  auto form = Show();
  auto *dir = Find<kv::edits::TKvDirectoryEdit>(*form, "efDirectory");
  EXPECT_EQ(dir->DialogText(), "Bitte wählen Sie das Protokollverzeichnis aus:");
  EXPECT_EQ(dir->DialogKind(), kv::edits::dkWin32);
  EXPECT_EQ(dir->ButtonWidth(), 20);
  // The log folder field's own help topic; it matches the topic F1 gives on the logging tab below.
  EXPECT_EQ(dir->HelpContext(), 40);
  // F1 opens the topic of the focused field's tab.
  std::vector<int> topics;
  // The application object is shared by the whole process. The hook records topics instead of
  // opening the help file, and is removed at the end so a later F1 cannot write into this test's
  // ended vector.
  kv::ui::Application().SetHelpHook([&](int context) { topics.push_back(context); });
  auto *pages = Find<QTabWidget>(*form, "PageControl1");
  const char *fields[] = {"efAddress", "efSender", "efAnzahl"};
  // On each tab one of its fields takes the focus before F1. The topic comes from the nearest
  // control carrying a help context, from that field outwards: 6 on the connection tab, 30 for
  // mail, 40 for logging.
  for (int page = 0; page < 3; ++page) {
    pages->setCurrentIndex(page);
    Find(*form, fields[page])->setFocus();
    QTest::keyClick(form.get(), Qt::Key_F1);
  }
  kv::ui::Application().SetHelpHook({});
  EXPECT_EQ(topics, (std::vector<int>{6, 30, 40}));
}

TEST_F(ConfigFormTest, FirstUseCreatesTheKeyWithAllTwentyValuesInOrder) {
  auto form = Show();
  // LAN is chosen so the saved key can be checked for AUseLAN below.
  Click(*form, "optLAN");
  // First another program holds the settings' lock (letting go after two minutes, so that a wait
  // without a limit ends too): after the lock's wait a box names it, and the dialog stays.
  const std::string lock = TRegistry::DefaultFileName() + ".lock";
  // The lock file sits beside the settings file. flock creates the file but not its folder, so the
  // folder must exist before the holder starts.
  ASSERT_EQ(kv::platform::MakeDirectories(config_.file("korvane")), 0);
  kvtest::ChildProcess holder;
  // The child takes the lock, reports "held" into a file of the program folder, and then keeps the
  // lock for up to two minutes.
  ASSERT_TRUE(holder.Start({"flock", lock, "sh", "-c", "echo held; exec sleep 120"}, prog_.file("held")));
  // Waiting for "held" ensures the lock is taken before OK is clicked; otherwise the form could
  // get the lock first and save.
  ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(prog_.file("held")) == "held\n"; }));
  Click(*form, "btnOK");
  // Exactly one box is expected: after the form's 10 seconds of waiting, it names the lock file
  // and does not save.
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_TRUE(boxes_.Shown()[0].text.contains(QString::fromStdString(
      "Die Sperrdatei „" + lock + "“ wird seit 10 Sekunden von einem anderen Programm gehalten.")));
  EXPECT_TRUE(form->isVisible());
  // Stopping the holder frees the lock, so the second OK saves without any box and closes the
  // dialog as accepted.
  holder.Stop();
  boxes_.Clear();
  Click(*form, "btnOK");
  EXPECT_TRUE(boxes_.Shown().empty());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_FALSE(form->isVisible());
  // All twenty values are written on first use, in this fixed order, even though the user only
  // changed the connection mode.
  EXPECT_EQ(AutoNames(),
            (Lines{"AConnection",    "AServer",    "ANetMessage", "ANetRecipient", "ANetSender",
                   "ASMTPServer",    "ASMTPPort",  "ASMTPUser",   "ASMTPPassword", "AUseLAN",
                   "AUseRas",        "AUseSocks5", "ASocksIP",    "ASocksPort",    "ASocksUsername",
                   "ASocksPassword", "ATimeout",   "ALogging",    "ALoggingPath",  "ALoggingCount"}));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kv::app::kAutoKey));
  EXPECT_TRUE(reg.ReadBool("AUseLAN"));
  // The name is read here as "AUseRAS", while the key written above holds "AUseRas".
  EXPECT_FALSE(reg.ReadBool("AUseRAS"));
  EXPECT_EQ(reg.ReadInteger("ATimeout"), 15);
  EXPECT_EQ(reg.ReadString("ALoggingPath"), kv::app::DefaultLoggingPath(ProgramDir()).toStdString());
}

// A hand-written key with logging on and no log folder, or an empty one: the dialog offers the
// default folder, which the run then uses, and OK saves it instead of asking for a folder.
TEST_F(ConfigFormTest, AKeyWithoutALogFolderOffersTheDefaultFolder) {
  // This runs once with no ALoggingPath value and once with an empty one. The second run's
  // WriteKey overwrites the key the first OK saved.
  for (bool empty : {false, true}) {
    WriteKey([&](TRegistry &r) {
      r.WriteString("AServer", "ntp.example.org");
      r.WriteBool("AUseLAN", true);
      r.WriteBool("ALogging", true);
      if (empty) r.WriteString("ALoggingPath", "");
    });
    auto form = Show();
    EXPECT_EQ(Find<QLineEdit>(*form, "efDirectory")->text(), kv::app::DefaultLoggingPath(ProgramDir()));
    Click(*form, "btnOK");
    // No box appears because the offered default folder fills the log folder, so the logging check
    // finds a folder.
    EXPECT_TRUE(boxes_.Shown().empty()) << empty;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kv::app::kAutoKey));
    EXPECT_EQ(reg.ReadString("ALoggingPath"), kv::app::DefaultLoggingPath(ProgramDir()).toStdString());
  }
}

TEST_F(ConfigFormTest, CancelEscapeAndTheCloseBoxWriteNothing) {
  // A stored server makes the settings file exist, so "before" has content to compare.
  WriteKey([](TRegistry &r) { r.WriteString("AServer", "ntp.example.org"); });
  const std::string before = RegistryText();
  // way 0 clicks Cancel, way 1 presses Escape, and way 2 uses the close box. Each way first edits
  // the address and switches to LAN, so the form has changes it could save.
  for (int way = 0; way < 3; ++way) {
    auto form = Show();
    Type(*form, "efAddress", "anders.example.org");
    Click(*form, "optLAN");
    if (way == 0)
      Click(*form, "btnCancel");
    else if (way == 1)
      QTest::keyClick(form.get(), Qt::Key_Escape);
    else
      form->close();
    EXPECT_FALSE(form->isVisible()) << way;
    EXPECT_EQ(form->result(), QDialog::Rejected) << way;
  }
  EXPECT_EQ(RegistryText(), before);
}

TEST_F(ConfigFormTest, StoredValuesAreShownAndAHalfFilledKeyLosesNothingOnOk) {
  WriteKey([](TRegistry &r) {
    r.WriteString("AServer", "ntp.example.org");
    // A string where a switch is expected: AUseRas keeps its default instead of taking this value.
    r.WriteString("AUseRAS", "kaputt"); // wrong type: the default stays
    r.WriteBool("AUseSocks5", true);
    // Both AUseSocks5 and AUseLAN are true here; LAN is shown, as the checks below expect.
    r.WriteBool("AUseLAN", true); // several switches: the last one read wins
    r.WriteString("ASocksIP", "127.0.0.9");
    // 200 is above the timeout's maximum; the field shows 120 once the dialog is open.
    r.WriteInteger("ATimeout", 200);
    r.WriteBool("ALogging", true);
    r.WriteString("ALoggingPath", "/srv/korvane");
    r.WriteInteger("ALoggingCount", 7);
    r.WriteString("ASMTPPassword", "geheim");
  });
  auto form = Show();
  EXPECT_TRUE(Find<QRadioButton>(*form, "optLAN")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>(*form, "optSocks5")->isChecked());
  // With LAN chosen, both the dial-up list and the proxy fields are disabled.
  EXPECT_FALSE(Find(*form, "efConnections")->isEnabled());
  EXPECT_FALSE(Find(*form, "efIP")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(*form, "efTimeout")->text(), "120");
  EXPECT_TRUE(Find<QCheckBox>(*form, "chkLogfile")->isChecked());
  for (const char *name : {"lblVerzeichnis", "efDirectory", "lblAnzahl", "efAnzahl"})
    EXPECT_TRUE(Find(*form, name)->isEnabled()) << name;
  EXPECT_EQ(Find<QLineEdit>(*form, "efDirectory")->text(), "/srv/korvane");
  EXPECT_EQ(Find<QLineEdit>(*form, "efAnzahl")->text(), "7");
  EXPECT_EQ(Find<QLineEdit>(*form, "efSMTPPort")->text(), "") << "a missing string reads as empty";

  // The port is filled in before OK; it was shown empty because the key lacks the value.
  Type(*form, "efSMTPPort", "25");
  Click(*form, "btnOK");
  // gtest only evaluates the streamed text when the assertion fails, that is when the list has a
  // box, so index 0 exists then.
  ASSERT_TRUE(boxes_.Shown().empty()) << boxes_.Shown()[0].text.toStdString();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kv::app::kAutoKey));
  // Twenty names after saving means the values the key lacked were added and none of those it held
  // were dropped.
  EXPECT_EQ(reg.GetValueNames().size(), 20u);
  EXPECT_TRUE(reg.ReadBool("ALogging"));
  EXPECT_EQ(reg.ReadString("ALoggingPath"), "/srv/korvane");
  EXPECT_EQ(reg.ReadInteger("ALoggingCount"), 7);
  // What OK writes is the clamped value the field showed, not the 200 the key held.
  EXPECT_EQ(reg.ReadInteger("ATimeout"), 120);
  EXPECT_EQ(reg.ReadString("ASMTPPassword"), "geheim");
  EXPECT_EQ(reg.ReadString("ASocksIP"), "127.0.0.9");
  EXPECT_TRUE(reg.ReadBool("AUseLAN"));
  // Choosing LAN on save turns off both other modes, including the AUseSocks5 the key had on.
  EXPECT_FALSE(reg.ReadBool("AUseRAS"));
  EXPECT_FALSE(reg.ReadBool("AUseSocks5"));
}

TEST_F(ConfigFormTest, FailedChecksShowTheirMessageSelectTheTabAndFocusTheField) {
  // With no dial-up entries left the connection list is empty, so the first check to fail is the
  // missing dial-up entry.
  std::filesystem::remove(prog_.file("peers/Provider A"));
  std::filesystem::remove(prog_.file("peers/Provider B"));
  auto form = Show();
  auto *pages = Find<QTabWidget>(*form, "PageControl1");
  struct Step {
    std::function<void()> act;
    const char *message;
    kv::ui::MessageIcon icon;
    int tab;
    const char *focus;
  };
  // The steps build on each other: each one repairs the fault the previous step caused and makes
  // the next check fail. Reordering them would change which message appears.
  const Step steps[] = {
      {[] {}, "Bitte wählen Sie zuerst eine DFÜ-Verbindung aus oder legen Sie eine an.",
       kv::ui::MessageIcon::Warning, 0, nullptr},
      // On another tab, the proxy field's tab is shown so that the field can take the focus.
      {[&] {
         // Switching to SOCKS5 lifts the need for a dial-up entry; emptying the IP field makes the
         // proxy check fail. Moving to the logging tab first shows that a failed check brings back
         // the field's tab.
         Click(*form, "optSocks5");
         Type(*form, "efIP", "");
         pages->setCurrentIndex(2);
       },
       "Bitte geben Sie die IP-Adresse des Socks-Proxy an.", kv::ui::MessageIcon::Error, 0, "efIP"},
      {[&] {
         Type(*form, "efIP", "127.0.0.1");
         // "5-" is not a number, so the timeout check fails even though a digit comes first.
         Type(*form, "efTimeout", "5-");
         pages->setCurrentIndex(1);
       },
       "Bitte geben Sie das Timeout (0 bis 120) an.", kv::ui::MessageIcon::Error, 0, "efTimeout"},
      {[&] {
         Type(*form, "efTimeout", "30");
         pages->setCurrentIndex(1);
         // Turning mail on with an empty sender makes the mail check fail on the mail tab itself.
         Click(*form, "chkNetMessages");
       },
       "Bitte geben Sie Ihr Absenderadresse für den Mailversand an.", kv::ui::MessageIcon::Error, 1,
       "efSender"},
      {[&] {
         Click(*form, "chkNetMessages");
         pages->setCurrentIndex(2);
         // The log folder still holds the offered default, so the count check is the one that
         // fails, not the folder check.
         Click(*form, "chkLogfile");
         // Text without a number is refused, not read as the minimum 1.
         Type(*form, "efAnzahl", "5-");
         pages->setCurrentIndex(0);
       },
       "Bitte geben Sie die Anzahl der zu speichernden Proktolle (0 bis 99) an.", kv::ui::MessageIcon::Error,
       2, "efAnzahl"},
  };
  for (const Step &s : steps) {
    boxes_.Clear();
    s.act();
    Click(*form, "btnOK");
    ASSERT_EQ(boxes_.Shown().size(), 1u) << s.message;
    EXPECT_EQ(boxes_.Shown()[0].text.toStdString(), s.message);
    // The caption is "Fehler" for every check, including the first one, which uses a warning icon.
    EXPECT_EQ(boxes_.Shown()[0].caption, "Fehler");
    EXPECT_EQ(boxes_.Shown()[0].icon, s.icon) << s.message;
    EXPECT_EQ(pages->currentIndex(), s.tab) << s.message;
    if (s.focus) {
      EXPECT_EQ(form->focusWidget(), Find(*form, s.focus)) << s.message;
    }
    EXPECT_TRUE(form->isVisible());
  }
  // The fixture starts with no settings file, and none appears while every OK was refused.
  EXPECT_FALSE(std::filesystem::exists(TRegistry::DefaultFileName()))
      << "nothing is written while a check fails";
}

TEST_F(ConfigFormTest, LogControlsFollowTheCheckBox) {
  auto form = Show();
  Find<QTabWidget>(*form, "PageControl1")->setCurrentIndex(2);
  // Three clicks switch logging on, off and on again (i = 0, 1, 2), so the log controls must be
  // enabled exactly when i is even.
  for (int i = 0; i < 3; ++i) {
    Click(*form, "chkLogfile");
    const bool on = Find<QCheckBox>(*form, "chkLogfile")->isChecked();
    EXPECT_EQ(on, i % 2 == 0);
    for (const char *name : {"lblVerzeichnis", "efDirectory", "lblAnzahl", "efAnzahl"})
      EXPECT_EQ(Find(*form, name)->isEnabled(), on) << name;
  }
  // Calling the handler on its own cannot put them out of step either.
  form->chkLogfileClick();
  EXPECT_TRUE(Find(*form, "efDirectory")->isEnabled());
}

TEST_F(ConfigFormTest, PlannerStartsTheSchedulerWithTheProgramDirectory) {
  const std::string scheduler = prog_.file("kvnsched");
  // The first form sees no scheduler file. The second sees a script written with mode 0644, which
  // is present but not executable. Both leave the button disabled.
  for (const bool there : {false, true}) { // missing, then not executable
    // The script writes its argument count and then each argument, each followed by "|", into
    // "<script>.args". One argument "/p/" thus gives "1|/p/|".
    if (there) kvtest::WriteFile(scheduler, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.args\"\n", 0644);
    // The form made by Show() here lives only until the end of this line.
    EXPECT_FALSE(Find(*Show(), "btnPlanner")->isEnabled()) << there;
  }
  std::filesystem::permissions(scheduler, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  auto form = Show();
  ASSERT_TRUE(Find(*form, "btnPlanner")->isEnabled());
  Click(*form, "btnPlanner");
  // The scheduler starts in the background, so the test waits for its output file instead of
  // reading it at once.
  ASSERT_TRUE(kvtest::WaitUntil([&] { return !kvtest::ReadFile(scheduler + ".args").empty(); }));
  EXPECT_EQ(kvtest::ReadFile(scheduler + ".args"), "1|" + prog_.path() + "/|");
  EXPECT_TRUE(boxes_.Shown().empty());
  EXPECT_TRUE(form->isVisible()) << "starting the scheduler keeps the dialog open";

  // Gone after the dialog was shown: the failed start is reported.
  std::filesystem::remove(scheduler);
  // The button's state was decided when the dialog was shown. Calling the handler directly lets it
  // run with the file gone.
  form->btnPlannerClick();
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text,
            "Das Planungsprogramm „" + ProgramDir() +
                "kvnsched“ konnte nicht gestartet werden.\nDie Datei ist nicht vorhanden.");
  EXPECT_EQ(boxes_.Shown()[0].icon, kv::ui::MessageIcon::Error);
}

TEST_F(ConfigFormTest, GlobalReferenceIsTheNewestInstance) {
  auto first = Show();
  // The global pointer follows each new instance, as the second Show() shows.
  EXPECT_EQ(kv::app::ConfigForm, first.get());
  auto second = Show();
  EXPECT_EQ(kv::app::ConfigForm, second.get());
  second.reset();
  // Destroying the newest instance clears the pointer; it does not fall back to the first form,
  // which is still alive.
  EXPECT_EQ(kv::app::ConfigForm, nullptr);
}

// Each tab drawn: every control lies whole inside the window and no two fields overlap. With
// KORVANE_SHOTS_DIR set, the pictures are saved there to be looked at.
TEST_F(ConfigFormTest, EachTabLaysItsControlsOutInsideTheWindow) {
  auto form = Show();
  auto *pages = Find<QTabWidget>(*form, "PageControl1");
  const char *shots = std::getenv("KORVANE_SHOTS_DIR");
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    // Logging is turned on before the logging tab is drawn, so its controls appear enabled in the
    // picture.
    if (i == 2) Find<QCheckBox>(*form, "chkLogfile")->setChecked(true);
    const QImage image = form->grab().toImage();
    // The picture is measured in device pixels, so its size is the form's size times the ratio.
    EXPECT_EQ(image.size(), form->size() * image.devicePixelRatio());
    if (shots) image.save(QString::fromLocal8Bit(shots) + QStringLiteral("/config-tab%1.png").arg(i));
    std::vector<std::pair<QRect, std::string>> fields;
    for (QWidget *w : pages->widget(i)->findChildren<QWidget *>()) {
      // Hidden children, unnamed ones, and Qt's internal parts (names starting with "qt_") are
      // skipped. Only the form's own named controls are checked.
      if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
      // The control's rectangle in form coordinates, so it can be tested against the whole window.
      const QRect r(w->mapTo(form.get(), QPoint(0, 0)), w->size());
      EXPECT_TRUE(form->rect().contains(r)) << w->objectName().toStdString();
      // Only edits, combo boxes and buttons are tested against each other, so a label may overlap
      // its field's area without failing.
      if (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
          qobject_cast<QAbstractButton *>(w)) {
        for (const auto &[other, name] : fields)
          EXPECT_FALSE(other.intersects(r)) << name << " / " << w->objectName().toStdString();
        fields.emplace_back(r, w->objectName().toStdString());
      }
    }
    // The lower bounds follow the tab order list. The logging tab has chkLogfile, efDirectory and
    // efAnzahl (3). The mail tab has its check box and six fields (7). The connection tab has ten.
    EXPECT_GE(fields.size(), i == 2 ? 3u : 7u);
  }
}

} // namespace
