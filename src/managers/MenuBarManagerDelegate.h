#pragma once

#include <QString>

namespace quillory {

// Receives the commands of the status menu; the application delegate implements it. The menu
// holds it weakly and calls it on the main thread.
class MenuBarManagerDelegate {
public:
    virtual ~MenuBarManagerDelegate() = default;

    virtual void menuBarDidSelectSettings() = 0;
    virtual void menuBarDidSelectHistory() = 0;
    virtual void menuBarDidSelectLanguage(const QString& code) = 0;
    virtual void menuBarDidSelectMicrophone(const QString& deviceId) = 0;
    virtual void menuBarDidSelectCheckForUpdates() = 0;
    virtual void menuBarDidSelectPasteLastTranscription() = 0;
    virtual void menuBarDidSelectQuit() = 0;
};

} // namespace quillory
