// Program entry: one instance per user, a tray program with no window at launch.
#include "app/AppIdentity.h"
#include "app/ProgramEnd.h"
#include "app/QtTranslations.h"
#include "app/QuilloryApplication.h"
#include "app/SingleInstance.h"
#include "common/AppInfo.h"
#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/PrivateFile.h"
#include "platform/CepstralMeanStore.h"
#include "platform/SystemMute.h"
#include "platform/TerminationSignals.h"
#include "platform/X11ConnectionLoss.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

// A sanitizer that stops the program on an error it found ends it with a status of its own, where
// AddressSanitizer and UndefinedBehaviorSanitizer would end it with 1, as Qt's exit(1) does.
// UndefinedBehaviorSanitizer reads its options after AddressSanitizer's and sets their shared
// status again, so both name it; options in the environment still come after these.
// ThreadSanitizer ends with this status by itself.
static_assert(quillory::ProgramEnd::sanitizerStopStatus == 66, "the exitcode below");
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "exitcode=66";
}
extern "C" const char* __ubsan_default_options();
extern "C" const char* __ubsan_default_options() {
    return "exitcode=66";
}
#endif

int main(int argc, char** argv) {
    // Qt Quick draws with its software renderer unless the user chose a backend. The OpenGL
    // path costs an idle tray program with the pill shown about 95 MB resident (without a GPU,
    // Mesa's llvmpipe with LLVM and a thread per core, plus a render thread), while our views
    // use no shaders: the pill and the settings look the same either way.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setApplicationVersion(quillory::AppInfo::version());
    QApplication::setQuitOnLastWindowClosed(false);
    quillory::AppIdentity::apply();
    quillory::QtTranslations::installJapanese();

    quillory::SingleInstance instance;
    if (!instance.claim())
        return 0;
    // Files of older runs, made under the usual umask, become the user's alone.
    quillory::PrivateFile::narrowFolder(quillory::AppPaths::dataFolder());
    quillory::PrivateFile::narrowFolder(quillory::AppPaths::configFolder());
    // A run killed while recording may have left the speakers muted.
    quillory::SystemMute::restoreMuteLeftBehind();
    // The learnt mean is read only by the system recogniser's first dictation, if ever: what a
    // write of it cut short left is taken up now, like the other stores' at their first read.
    quillory::CepstralMeanStore::shared()->takeUpLeftovers();

    auto application = std::make_shared<quillory::QuilloryApplication>();
    QObject::connect(&instance, &quillory::SingleInstance::activationRequested, application.get(),
                     [weak = std::weak_ptr(application)] {
                         if (auto self = weak.lock())
                             self->handleSecondStart(false);
                     });

    quillory::ProgramEnd end([&](bool displayLost) {
        application->shutdown(displayLost);
        // The rest gives the desktop back (the shortcuts, the windows, the keys borrowed for
        // typing) and needs the server.
        if (!displayLost)
            application.reset();
        instance.release();
    });
    // The end of the session, `kill` and Ctrl+C quit like the menu does.
    // Keys being typed stop at once, not when the event loop has come round to the end.
    quillory::TerminationSignals termination([&application](int) {
        if (application)
            application->beginEnd();
        quillory::ProgramEnd::request(0);
    });
    // So does the X server going away, noticed by one of our own connections on its thread.
    quillory::X11ConnectionLoss::setHandler([] {
        quillory::Logger::ui().error("Xサーバーとの接続が切れたため終了します");
        quillory::ProgramEnd::request(quillory::ProgramEnd::displayLostStatus);
    });

    application->start();
    end.finish(QApplication::exec());
}
