// Application object, message boxes, the Qt dispatcher and the stop signals. The binary's
// QApplication comes from qt_application.h.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMessageBox>
#include <QPainter>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "modal_driver.h"
#include "platform/system.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_dispatcher.h"
#include "platform/ui/termination_signals.h"
#include "qt_application.h"
#include "test_support.h"

using namespace kv::ui;

namespace {

// Pumps the Qt event loop on each poll of kvtest::WaitUntil, so that posted tasks and queued
// deliveries run on this thread while the condition is checked; the result is WaitUntil's own.
bool ProcessUntil(const std::function<bool()> &done) {
  return kvtest::WaitUntil([&] {
    QCoreApplication::processEvents();
    return done();
  });
}

} // namespace

// Each Application() call reaches the same state: values set through one call are read back
// through others.
TEST(Application, KeepsTitleAndHelpFileAndKnowsItsDirectory) {
  Application().SetTitle("Korvane 2005");
  Application().SetHelpFile(Application().ProgramDirectory() + "korvan.hlp");
  EXPECT_EQ(Application().Title(), "Korvane 2005");
  EXPECT_TRUE(Application().HelpFile().endsWith("/korvan.hlp"));
  // ProgramDirectory ends in a slash, which is why the help file name is appended to it with no
  // separator.
  EXPECT_EQ(Application().ProgramDirectory(), QCoreApplication::applicationDirPath() + "/");
  EXPECT_TRUE(IsHeadless()) << "the tests run on the offscreen platform";
}

TEST(Application, DisplayChoiceHonoursThePlatformAndOnlyDisplaysThatAnswer) {
  // The four variables that ChooseDisplay reads or writes are saved and cleared so that each case
  // starts from an empty environment.
  const char *names[4] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
  QByteArray saved[4];
  for (int i = 0; i < 4; ++i) {
    saved[i] = qgetenv(names[i]);
    unsetenv(names[i]);
  }
  // With no platform and no display variable, an interactive start has nothing to show on and
  // leaves QT_QPA_PLATFORM untouched.
  EXPECT_EQ(ChooseDisplay(false), DisplayChoice::Missing);
  EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
  EXPECT_TRUE(NoDisplayMessage("korvan").contains("weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt"));
  // The automatic mode (true) falls back to offscreen by writing QT_QPA_PLATFORM itself, which the
  // next call then sees as a platform already named.
  EXPECT_EQ(ChooseDisplay(true), DisplayChoice::Offscreen);
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
  EXPECT_EQ(ChooseDisplay(false), DisplayChoice::Display) << "a platform named by the user is taken as it is";
  unsetenv("QT_QPA_PLATFORM");

  // A compositor is a socket in the runtime folder that accepts connections.
  kvtest::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  setenv("WAYLAND_DISPLAY", "wayland-7", 1);
  // The variable alone does not count: no socket named wayland-7 exists yet in the runtime folder.
  EXPECT_FALSE(WaylandAnswers("wayland-7"));
  EXPECT_EQ(ChooseDisplay(false), DisplayChoice::Missing);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/wayland-7", runtime.path().c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  EXPECT_EQ(ChooseDisplay(false, {}), DisplayChoice::Missing) << "no Qt plugin to serve it";
  // A relative name is looked up under XDG_RUNTIME_DIR, as in the checks above; an absolute one is
  // taken as the socket's path.
  EXPECT_TRUE(WaylandAnswers(QString::fromStdString(runtime.path() + "/wayland-7")))
      << "an absolute name is a path";
  ::close(listener);
  unsetenv("WAYLAND_DISPLAY");

  // An X display that nobody serves (a stale DISPLAY under cron): Qt would abort on it, so the
  // automatic mode runs offscreen and the window says what is wrong.
  setenv("DISPLAY", ":7319", 1);
  // Nothing in this test serves display 7319, so the probe fails and both modes behave as if no
  // display were set.
  EXPECT_FALSE(XServerAnswers(":7319"));
  EXPECT_EQ(ChooseDisplay(false), DisplayChoice::Missing);
  EXPECT_TRUE(NoDisplayMessage("korvan").contains("DISPLAY=:7319 ist gesetzt, aber dort antwortet keine"));
  EXPECT_EQ(ChooseDisplay(true), DisplayChoice::Offscreen);
  // Variables that were absent (isNull) are unset again rather than set to an empty string, which
  // would count as set.
  for (int i = 0; i < 4; ++i) {
    if (saved[i].isNull())
      unsetenv(names[i]);
    else
      setenv(names[i], saved[i].constData(), 1);
  }
  // After the restore, the message still points to the automatic "/a" command as the way to run
  // without a display.
  EXPECT_TRUE(NoDisplayMessage("korvan").contains("korvan /a"));
}

// An X server with no screens, on an abstract socket: it answers the set-up of one client and
// keeps the connection until the client closes it.
class ScreenlessXServer {
public:
  // Tries display numbers 7300 to 7399 until one binds; the address is in Linux's abstract
  // namespace because sun_path[0] stays the NUL of the zeroed struct, so no file is created.
  ScreenlessXServer() {
    for (int n = 7300; n < 7400 && listener_ < 0; ++n) {
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      // Abstract names are length-delimited, so the length counts only the NUL and the name: for
      // "/tmp/.X11-unix/X7300" (20 bytes) it is offsetof(sun_path) + 21.
      const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(fd, 1) == 0) {
        listener_ = fd;
        number_ = n;
      } else {
        ::close(fd);
      }
    }
    // Serves one client only: accept one connection, read the fixed 12-byte set-up, send one
    // 40-byte reply (8 header bytes plus the 8 four-byte words it announces), then read until the
    // client closes.
    server_ = std::thread([this] {
      client_ = ::accept(listener_, nullptr, nullptr);
      char request[12]; // from a little-endian client that sends no authorisation
      if (::recv(client_, request, sizeof request, MSG_WAITALL) != sizeof request) return;
      // Accepted, protocol 11.0, 8 words follow, all zero: no screens, formats or vendor.
      const unsigned char reply[40] = {1, 0, 11, 0, 0, 0, 8, 0};
      ::send(client_, reply, sizeof reply, MSG_NOSIGNAL);
      while (::recv(client_, request, sizeof request, 0) > 0) {
      }
    });
  }
  ~ScreenlessXServer() {
    ::shutdown(listener_, SHUT_RDWR); // a server nobody came to stops waiting
    // The join can return only because the shutdown makes a pending accept fail; once a client is
    // connected, the read loop ends only when that client closes.
    server_.join();
    ::close(listener_);
    // client_ is -1 when no connection was accepted, and then nothing is closed.
    if (client_ >= 0) ::close(client_);
  }
  // ":N" is the display name that X clients map to the abstract socket /tmp/.X11-unix/XN bound
  // above.
  QString Display() const { return QStringLiteral(":%1").arg(number_); }

private:
  int number_ = 0;
  int listener_ = -1;
  int client_ = -1;
  std::thread server_;
};

TEST(Application, AnXServerAnswersOnlyThroughALibraryThatLoads) {
  // A missing authority file makes the client send no authorisation, matching the 12-byte set-up
  // the server reads.
  kvtest::ScopedEnv no_cookies("XAUTHORITY", "/nonexistent");
  ScreenlessXServer server;
  // The second argument names the library the probe loads: one that does not exist, or libm
  // without the X functions, makes it fail although the server answers.
  EXPECT_FALSE(XServerAnswers(server.Display(), "libkorvane-none.so.1"));
  EXPECT_FALSE(XServerAnswers(server.Display(), "libm.so.6")) << "a library without the functions";
  kvtest::ScopedEnv display("DISPLAY", server.Display().toStdString()), platform("QT_QPA_PLATFORM", "");
  // Unset right after, so ChooseDisplay sees no platform named by the user.
  unsetenv("QT_QPA_PLATFORM");
  // A display that answers through a library that loads counts as present.
  EXPECT_EQ(ChooseDisplay(false, {}), DisplayChoice::Display);
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb") << "so that Qt tries no Wayland it has no plugin for";
}

TEST(MessageBox, CaptureRecordsBoxesAndAnswersThemInTurn) {
  MessageBoxCapture capture;
  // The capture hands back the queued answer instead of showing a box, so No wins over the
  // request's default Yes.
  capture.SetNextAnswer(MessageAnswer::No);
  EXPECT_EQ(ShowMessage(nullptr, {"Soll das Update jetzt durchgeführt werden?", "Frage",
                                  MessageIcon::Question, MessageButtons::YesNo, MessageAnswer::Yes}),
            MessageAnswer::No);
  ShowError(nullptr, "Der Server x konnte nicht erreicht werden.");
  ShowWarning(nullptr, "Bitte wählen Sie zuerst eine DFÜ-Verbindung aus oder legen Sie eine an.");
  ShowInformation(nullptr, "Es ist keine neue Version verfügbar!");
  // Every call is recorded in order; the error (index 1) and the warning (index 2) share the
  // caption "Fehler" and differ only in icon.
  ASSERT_EQ(capture.Shown().size(), 4u);
  EXPECT_EQ(capture.Shown()[1].caption, "Fehler");
  EXPECT_EQ(capture.Shown()[1].icon, MessageIcon::Error);
  EXPECT_EQ(capture.Shown()[2].caption, "Fehler");
  EXPECT_EQ(capture.Shown()[2].icon, MessageIcon::Warning);
  EXPECT_EQ(capture.Shown()[3].caption, "Informationen");
}

TEST(MessageBox, AWordTooLongForALineBreaksAnywhereAndTheTextCopiesAsItIs) {
  // Where a download was kept: a 243-character name must wrap, not widen the box past the screen
  // and lose its end, and a user copies it as it is. A box that breaks its lines itself (around
  // parts that stay whole) copies its blanks too.
  const QString path = "/tmp/korvane-update-x/" + QString(240, 'n') + ".sh";
  // 200 characters of short words, with "kvnsched --remove" as the part the box must keep whole
  // when it breaks the lines itself.
  const QString words = QString("Wort ").repeated(40) + "dann kvnsched --remove";
  for (const MessageRequest &request : {MessageRequest{"Übertragen nach:\r\n" + path, "Informationen"},
                                        MessageRequest{words,
                                                       "Frage",
                                                       MessageIcon::None,
                                                       MessageButtons::Ok,
                                                       MessageAnswer::Ok,
                                                       {"kvnsched --remove"}}}) {
    auto box = MakeMessageBox(nullptr, request);
    box->show();
    QCoreApplication::processEvents();
    auto *text = box->findChild<QTextEdit *>("kvBoxText");
    ASSERT_TRUE(text && text->isVisible());
    // The 265-character path (22 + 240 + 3) cannot fit under 400 pixels, so it has to wrap.
    EXPECT_LT(text->width(), 400);
    EXPECT_GT(text->height(), 3 * text->fontMetrics().lineSpacing()) << "it wraps";
    EXPECT_LE(text->document()->size().height(), text->height()) << "nothing cut off";
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    text->selectAll();
    text->copy();
    // Only the CRLF becomes LF; breaks the box made while wrapping must not appear in the copied
    // text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(request.text).replace("\r\n", "\n"));
  }
}

TEST(MessageBox, TheFirstLineKeepsTheAccentsOverItsCapitals) {
  // Rows with ink in the first `width` columns of a picture.
  const auto inkRows = [](const QImage &image, int width) {
    // A row counts once: the inner loop breaks at its first dark pixel (gray below 128).
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < width; ++x)
        if (qGray(image.pixel(x, y)) < 128) {
          ++rows;
          break;
        }
    return rows;
  };
  auto box = MakeMessageBox(nullptr, {"Ü", "Informationen"});
  box->show();
  QCoreApplication::processEvents();
  auto *text = box->findChild<QTextEdit *>("kvBoxText");
  ASSERT_TRUE(text);
  // A reference Ü in the box's font, drawn at baseline 40 in a 60×60 picture, leaves room above
  // for the diaeresis; the box must show as many ink rows, so no dot is clipped at the top.
  QImage drawn(60, 60, QImage::Format_RGB32);
  drawn.fill(Qt::white);
  QPainter painter(&drawn);
  painter.setFont(text->font());
  painter.drawText(10, 40, "Ü");
  painter.end();
  const QImage shown = box->grab(text->geometry()).toImage();
  // Only the first horizontalAdvance("Ü") columns of the grab are counted, which covers the one
  // glyph.
  EXPECT_EQ(inkRows(shown, text->fontMetrics().horizontalAdvance("Ü")), inkRows(drawn, drawn.width()));
}

// A box shown while a task blocks under the wait cursor asks for a click: it waits with the
// usual pointer, and the wait cursor is back when it closes.
TEST(MessageBox, ABoxWaitsWithTheUsualPointerAndTheWaitCursorComesBackAfterIt) {
  RealMessageBoxes real;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  bool usual = false;
  // Runs while the box is modal: it records whether the override cursor was lifted for it, then
  // accepts the box so ShowError returns.
  kvtest::ModalDriver answer([&](QDialog &box) {
    usual = QGuiApplication::overrideCursor() == nullptr;
    box.accept();
    return true;
  });
  ShowError(nullptr, "Der Server x konnte nicht erreicht werden.");
  EXPECT_FALSE(answer.TimedOut());
  EXPECT_TRUE(usual);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Pops the wait cursor this test pushed, so later tests start with none.
  QGuiApplication::restoreOverrideCursor();
}

TEST(MessageBox, WithoutADisplayTheTextGoesToStandardErrorAndTheDefaultIsReturned) {
  // The flush and dup2 send fd 2 to a file for the call; a second flush before restoring keeps
  // buffered text from reaching the wrong descriptor.
  fflush(stderr);
  int saved = dup(2);
  kvtest::TempDir dir;
  std::FILE *out = std::fopen(dir.file("err").c_str(), "w");
  dup2(fileno(out), 2);
  MessageAnswer a = ShowMessage(nullptr, {"Zeile 1\r\nZeile 2", "Frage", MessageIcon::Question,
                                          MessageButtons::YesNo, MessageAnswer::No});
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(out);
  EXPECT_EQ(a, MessageAnswer::No);
  // The CRLF becomes one LF and the line is prefixed by program name and caption; with no one to
  // answer, the default No comes back.
  EXPECT_EQ(kvtest::ReadFile(dir.file("err")), kv::platform::ProgramName() + ": Frage: Zeile 1\nZeile 2\n");
}

TEST(QtDispatcher, RunsPostsFromOtherThreadsOnTheGuiThreadInOrderAndRefusesAfterClose) {
  std::vector<int> seen;
  std::vector<std::thread::id> threads;
  {
    QtDispatcher d;
    std::thread worker([&] {
      for (int i = 0; i < 50; ++i)
        d.Post([&, i] {
          seen.push_back(i);
          threads.push_back(std::this_thread::get_id());
        });
    });
    worker.join();
    ASSERT_TRUE(ProcessUntil([&] { return seen.size() == 50; }));
    // Posted before Close, this task still runs and ends up last in seen, while Post after Close
    // returns false and its task never runs.
    d.Post([&] { seen.push_back(-1); });
    d.Close();
    EXPECT_FALSE(d.Post([&] { seen.push_back(-2); }));
    QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  // 51 entries: the worker's 50 in posting order plus -1.
  ASSERT_EQ(seen.size(), 51u);
  EXPECT_EQ(seen.back(), -1);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(seen[i], i);
  // Every task ran on the test's thread, where events are processed, not on the worker that posted
  // it.
  for (auto id : threads)
    EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(QtDispatcher, TasksQueuedWhenItIsDestroyedAreDropped) {
  bool ran = false;
  {
    QtDispatcher d;
    // Post accepts the task, but the dispatcher is destroyed before any events are processed, so
    // nothing runs afterwards.
    EXPECT_TRUE(d.Post([&] { ran = true; }));
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(TerminationSignals, EachSignalClosesTheWindowOnTheGuiThreadOnce) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    QWidget window;
    window.show();
    // The modal dialog shows that the close reaches the window while a modal child is up, and
    // closes that child too.
    QDialog modal(&window);
    modal.setModal(true);
    modal.show();
    std::vector<int> received;
    {
      TerminationSignals stop([&](int s) {
        received.push_back(s);
        CloseLikeCloseBox(&window);
      });
      ::raise(sig);
      ::raise(sig); // a second one before the first is handled counts once
      // The callback runs only during event processing, which puts it on the GUI thread; two
      // raises before that give one call.
      ASSERT_TRUE(ProcessUntil([&] { return !received.empty(); })) << sig;
      // One more pass lets a second delivery show up in received before the handler object is
      // gone.
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(received, std::vector<int>{sig});
    EXPECT_FALSE(modal.isVisible());
    EXPECT_FALSE(window.isVisible());
  }
}
