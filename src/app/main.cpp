// Program entry: one instance per user, a tray program with no window at launch.
#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "common/AppInfo.h"
#include "common/AppPaths.h"
#include "common/AudioUtils.h"
#include "common/PrivateFile.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setApplicationVersion(quillory::AppInfo::version());
    QApplication::setQuitOnLastWindowClosed(false);

    quillory::SingleInstance instance;
    if (!instance.claim())
        return 0;
    // Files of older runs, made under the usual umask, become the user's alone.
    quillory::PrivateFile::narrowFolder(quillory::AppPaths::dataFolder());
    quillory::PrivateFile::narrowFolder(quillory::AppPaths::configFolder());
    // A run killed while recording may have left the speakers muted.
    quillory::AudioUtils::restoreMuteLeftBehind();

    auto delegate = std::make_shared<quillory::AppDelegate>();
    QObject::connect(&instance, &quillory::SingleInstance::activationRequested, delegate.get(),
                     [delegate] { delegate->applicationShouldHandleReopen(false); });
    // The end of the session, `kill` and Ctrl+C quit like the menu does.
    quillory::TerminationSignals termination([](int) { QApplication::quit(); });
    delegate->applicationDidFinishLaunching();
    const int status = QApplication::exec();
    delegate->applicationWillTerminate();
    // Audio libraries can crash in their global destructors while other sound clients come and
    // go; everything of ours is closed by now, so leave without running them.
    std::fflush(nullptr);
    _exit(status);
}
