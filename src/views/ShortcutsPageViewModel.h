#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quillory {

class SettingsManager;
class SettingsPageServices;

// The shortcuts page's own actions and state: the reset of all three shortcuts and whether the
// desktop lets the program see and type keys in other applications. That is asked once, when the
// page gets its services, and answered later without holding up the page (the answer needs a
// connection to the display); like the permission state of the page it stands for, it is not
// asked again while the page is shown. Main thread only.
class ShortcutsPageViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* settingsManager READ settingsManagerObject WRITE setSettingsManager NOTIFY
                   settingsManagerChanged)
    Q_PROPERTY(quillory::SettingsPageServices* services READ services WRITE setServices NOTIFY
                   servicesChanged)
    Q_PROPERTY(bool isCheckingKeySynthesis READ isCheckingKeySynthesis NOTIFY keySynthesisChanged)
    Q_PROPERTY(bool isKeySynthesisAvailable READ isKeySynthesisAvailable NOTIFY keySynthesisChanged)

public:
    explicit ShortcutsPageViewModel(QObject* parent = nullptr);

    QObject* settingsManagerObject() const;
    void setSettingsManager(QObject* manager);
    SettingsPageServices* services() const { return services_; }
    void setServices(SettingsPageServices* services);
    bool isCheckingKeySynthesis() const { return keySynthesis_ == KeySynthesis::Checking; }
    bool isKeySynthesisAvailable() const { return keySynthesis_ == KeySynthesis::Available; }

    // Writes the nine default fields one by one (each write saved); posts nothing.
    Q_INVOKABLE void resetToDefaults();

signals:
    void settingsManagerChanged();
    void servicesChanged();
    void keySynthesisChanged();

private:
    enum class KeySynthesis { Checking, Available, Missing };

    QPointer<SettingsManager> settingsManager_;
    QPointer<SettingsPageServices> services_;
    KeySynthesis keySynthesis_ = KeySynthesis::Missing;
    // Replaced with every check: an answer for earlier services finds its token gone.
    std::shared_ptr<int> check_;
};

} // namespace quillory
