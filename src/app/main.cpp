// Program entry: one instance per user, a tray program with no window at launch.
#include "app/AppDelegate.h"
#include "app/QtTranslations.h"
#include "app/SingleInstance.h"
#include "common/AppInfo.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setApplicationVersion(quillory::AppInfo::version());
    QApplication::setQuitOnLastWindowClosed(false);
    quillory::QtTranslations::installJapanese();

    quillory::SingleInstance instance;
    if (!instance.claim())
        return 0;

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
