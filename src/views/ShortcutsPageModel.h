#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class SettingsManager;

// The shortcuts page's own actions and state: the reset of all three shortcuts and whether the
// desktop lets the program see and type keys in other applications (read once, when the page is
// made, like the permission state of the page it stands for). Main thread only.
class ShortcutsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* settingsManager READ settingsManagerObject WRITE setSettingsManager NOTIFY
                   settingsManagerChanged)
    Q_PROPERTY(bool isKeySynthesisAvailable READ isKeySynthesisAvailable CONSTANT)

public:
    explicit ShortcutsPageModel(QObject* parent = nullptr);

    QObject* settingsManagerObject() const;
    void setSettingsManager(QObject* manager);
    bool isKeySynthesisAvailable() const { return keySynthesisAvailable_; }

    // Writes the nine default fields one by one (each write saved); posts nothing.
    Q_INVOKABLE void resetToDefaults();

signals:
    void settingsManagerChanged();

private:
    QPointer<SettingsManager> settingsManager_;
    bool keySynthesisAvailable_;
};

} // namespace quillory
