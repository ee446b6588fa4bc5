#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class SettingsManager;

// What the settings pages reach of the rest of the program. The application delegate fills it
// with bridges over the real managers, tests with fakes; the settings window hands it to every
// page as `services`, and a page's view model takes the ports it needs from it. Each port is a
// small interface declared in src/views and implemented in src/app. Main thread only.
class SettingsPageServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application delegate")

public:
    explicit SettingsPageServices(SettingsManager& settingsManager, QObject* parent = nullptr);

    SettingsManager& settingsManager() const { return *settingsManager_; }

private:
    SettingsManager* settingsManager_;
};

} // namespace quillory
