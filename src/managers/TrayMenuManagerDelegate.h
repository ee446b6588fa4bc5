#pragma once

#include <QString>

namespace quillory {

// Receives the commands of the status menu; the application class implements it. The menu
// holds it weakly and calls it on the main thread.
class TrayMenuManagerDelegate {
public:
    virtual ~TrayMenuManagerDelegate() = default;

    virtual void trayMenuDidSelectSettings() = 0;
    virtual void trayMenuDidSelectHistory() = 0;
    virtual void trayMenuDidSelectLanguage(const QString& code) = 0;
    virtual void trayMenuDidSelectMicrophone(const QString& deviceId) = 0;
    virtual void trayMenuDidSelectCheckForUpdates() = 0;
    virtual void trayMenuDidSelectPasteLastTranscription() = 0;
    virtual void trayMenuDidSelectQuit() = 0;
};

} // namespace quillory
