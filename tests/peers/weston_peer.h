#pragma once
// weston as a test compositor: headless, without Xwayland, on a socket in a private runtime
// folder; ready once the socket accepts connections, stopped by process id.

#include <QLibraryInfo>

#include "platform/ui/application.h"
#include "tests/peers/korvan_auto.h"

namespace kvtest {

class WestonPeer : public PeerProcess {
public:
  // Also fails where Qt's Wayland plugin (qt6-wayland) is missing.
  bool Start() {
    const std::string weston = FindProgram("weston");
    if (weston.empty() || ::access((platforms_ + "/libqwayland-generic.so").c_str(), R_OK) != 0)
      return Fail("weston or qt6-wayland missing (scripts/deps --tests installs them)");
    child_.Start({"env", "XDG_RUNTIME_DIR=" + Dir(), weston, "--backend=headless-backend.so",
                  "--socket=wayland-kv", "--idle-time=0", "--no-config"},
                 File("peer.log"));
    const QString socket = QString::fromStdString(File("wayland-kv"));
    if (WaitUntil([&] { return !child_.Running() || kv::ui::WaylandAnswers(socket); }) && child_.Running())
      return true;
    return Fail("weston did not answer: " + Log());
  }
  // `argv` on a desktop of this compositor alone, with `home`; without `qt_wayland` in namespaces
  // of its own, where Qt's plugin folder shows a copy without the Wayland plugins.
  std::vector<std::string> Session(const std::string &home, const std::vector<std::string> &argv,
                                   bool qt_wayland) {
    std::vector<std::string> session = NoDisplayEnv(home);
    session.insert(session.end(), {"XDG_RUNTIME_DIR=" + Dir(), "WAYLAND_DISPLAY=wayland-kv"});
    if (!qt_wayland)
      session.insert(session.begin(), {"unshare", "--map-root-user", "--mount", "sh", "-c",
                                       R"(mkdir -p "$1" && cp "$2"/* "$1" && rm "$1"/*wayland* &&)"
                                       R"( mount --bind "$1" "$2" && shift 2 && exec "$@")",
                                       "sh", File("platforms"), platforms_});
    session.insert(session.end(), argv.begin(), argv.end());
    return session;
  }

private:
  const std::string platforms_ = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms";
};

// True once the process `pid` runs on Qt's Wayland platform.
inline bool OnWayland(int pid) {
  return ReadFile("/proc/" + std::to_string(pid) + "/maps").find("/libqwayland-generic.so") !=
         std::string::npos;
}

} // namespace kvtest
