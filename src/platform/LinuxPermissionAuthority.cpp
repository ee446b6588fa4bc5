#include "platform/LinuxPermissionAuthority.h"

#include <QDir>
#include <QFileInfo>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillory {

namespace {

// PocketSphinx's US English model as Debian installs it.
constexpr const char* speechModelFolder = "/usr/share/pocketsphinx/model/en-us";

QString soundServerSocket() {
    const QString server = qEnvironmentVariable("PULSE_SERVER");
    if (server.startsWith(QStringLiteral("unix:")))
        return server.mid(5);
    if (server.startsWith(QLatin1Char('/')))
        return server;
    const QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/native");
    const QString xdgRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdgRuntime.isEmpty())
        return xdgRuntime + QStringLiteral("/pulse/native");
    return {};
}

} // namespace

bool LinuxPermissionAuthority::isSoundServerReachable() {
    const QByteArray path = QFile::encodeName(soundServerSocket());
    sockaddr_un address{};
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

bool LinuxPermissionAuthority::isSpeechModelInstalled() {
    const QDir folder(QString::fromLatin1(speechModelFolder));
    return QFileInfo(folder.filePath(QStringLiteral("en-us"))).isDir() &&
           QFileInfo::exists(folder.filePath(QStringLiteral("en-us.lm.bin"))) &&
           QFileInfo::exists(folder.filePath(QStringLiteral("cmudict-en-us.dict")));
}

bool LinuxPermissionAuthority::canSynthesizeInput() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int opcode = 0;
    int event = 0;
    int error = 0;
    bool available = XQueryExtension(display, "XTEST", &opcode, &event, &error);
    if (available && XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        int major = 2;
        int minor = 2;
        available = XIQueryVersion(display, &major, &minor) == Success &&
                    (major > 2 || (major == 2 && minor >= 2));
    } else {
        available = false;
    }
    XCloseDisplay(display);
    return available;
}

int LinuxPermissionAuthority::microphoneAuthorizationStatus() {
    return isSoundServerReachable() ? MicrophoneAuthorization::authorized
                                    : MicrophoneAuthorization::denied;
}

void LinuxPermissionAuthority::requestMicrophoneAccess(std::function<void(bool)> completion) {
    completion(isSoundServerReachable());
}

int LinuxPermissionAuthority::speechRecognitionAuthorizationStatus() {
    return isSpeechModelInstalled() ? SpeechAuthorization::authorized : SpeechAuthorization::denied;
}

void LinuxPermissionAuthority::requestSpeechRecognitionAuthorization(
    std::function<void(int)> completion) {
    completion(speechRecognitionAuthorizationStatus());
}

bool LinuxPermissionAuthority::isAccessibilityTrusted() {
    return canSynthesizeInput();
}

void LinuxPermissionAuthority::openSettingsPane(const QUrl&) {
    // The addresses name macOS settings panes; this desktop has nothing to open.
}

} // namespace quillory
