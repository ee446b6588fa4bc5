// Program entry. Starts the event loop with the settings loaded; the application shell grows
// around this as its parts arrive.
#include "common/AppInfo.h"
#include "common/Logger.h"
#include "models/SettingsManager.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setApplicationVersion(quillory::AppInfo::version());
    QApplication::setQuitOnLastWindowClosed(false);
    quillory::SettingsManager settingsManager;
    quillory::Logger::recording().info("Quillory %s を起動しました", quillory::AppInfo::version());
    return QApplication::exec();
}
