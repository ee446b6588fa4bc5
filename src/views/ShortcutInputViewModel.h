#pragma once

#include "models/ShortcutTriple.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace quillory {

class SettingsManager;
class ShortcutCaptureManager;
struct AppSettings;

// The shortcut control's state and actions for one of the three shortcuts of the settings record,
// chosen by `field` ("hotkey", "handsFreeHotkey" or "lastTranscriptionHotkey", the prefix of its
// three fields). Reads the triple from the record, records a new one through the shared capture,
// clears it and resets it to the record's default. A captured combination that ShortcutRules
// turns down is not stored; the reason shows on the row until the next action on it.
// Main thread only.
class ShortcutInputViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* settingsManager READ settingsManagerObject WRITE setSettingsManager NOTIFY
                   settingsManagerChanged)
    Q_PROPERTY(QString field READ field WRITE setField NOTIFY fieldChanged)
    // The row title; also the capture identifier, so rows shown together need distinct titles.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString baseDescription READ baseDescription WRITE setBaseDescription NOTIFY
                   baseDescriptionChanged)
    Q_PROPERTY(qulonglong keyCode READ keyCode NOTIFY shortcutChanged)
    Q_PROPERTY(qulonglong modifiers READ modifiers NOTIFY shortcutChanged)
    Q_PROPERTY(qlonglong tapCount READ tapCount NOTIFY shortcutChanged)
    Q_PROPERTY(bool isShortcutEmpty READ isShortcutEmpty NOTIFY shortcutChanged)
    Q_PROPERTY(QString shortcutDisplayString READ shortcutDisplayString NOTIFY shortcutChanged)
    Q_PROPERTY(QString dynamicDescription READ dynamicDescription NOTIFY descriptionChanged)
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY captureChanged)
    Q_PROPERTY(int currentTapCount READ currentTapCount NOTIFY captureChanged)
    // Why the last capture was not stored; empty otherwise.
    Q_PROPERTY(QString refusalMessage READ refusalMessage NOTIFY refusalMessageChanged)
    // Why the stored shortcut cannot work as stored (ShortcutRules::storedProblem), or why loading
    // the settings left the row without one (SettingsManager::shortcutNote); empty otherwise.
    Q_PROPERTY(QString storedProblem READ storedProblem NOTIFY shortcutChanged)

public:
    static constexpr double captureTimeoutSeconds = 10.0;

    explicit ShortcutInputViewModel(QObject* parent = nullptr);
    // Uses `captureManager` instead of the shared one (tests).
    explicit ShortcutInputViewModel(ShortcutCaptureManager& captureManager,
                                    QObject* parent = nullptr);
    ~ShortcutInputViewModel() override;

    QObject* settingsManagerObject() const;
    void setSettingsManager(QObject* manager);
    QString field() const { return field_; }
    void setField(const QString& field);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QString baseDescription() const { return baseDescription_; }
    void setBaseDescription(const QString& description);

    qulonglong keyCode() const;
    qulonglong modifiers() const;
    qlonglong tapCount() const;
    bool isShortcutEmpty() const;
    QString shortcutDisplayString() const;
    QString dynamicDescription() const;
    bool isCapturing() const { return isCapturing_; }
    // The presses so far (three at most), as an int: QML's tooling knows no 64-bit numbers.
    int currentTapCount() const { return isCapturing_ ? static_cast<int>(currentTapCount_) : 0; }
    QString refusalMessage() const { return refusalMessage_; }
    QString storedProblem() const;

    // The shortcut button: records a new triple; a capture left without a key ends after 10 s.
    Q_INVOKABLE void startCapturing();
    // "ショートカットを削除": no shortcut (0, 0, 1).
    Q_INVOKABLE void clearShortcut();
    // "デフォルトに戻す": the record's default triple, then the page's change notice. When another
    // row holds the default combination, nothing is written and the row says why.
    Q_INVOKABLE void resetToDefault();

    // The page's change notice: assigns the record to itself, which publishes and saves it.
    static void notifySettingsChanged(SettingsManager& manager);

signals:
    void settingsManagerChanged();
    void fieldChanged();
    void titleChanged();
    void baseDescriptionChanged();
    void shortcutChanged();
    void descriptionChanged();
    void captureChanged();
    void refusalMessageChanged();

private:
    struct Fields;
    static std::optional<Fields> fieldsOf(const QString& field);
    const AppSettings* settings() const;
    void updateCaptureState();
    void setRefusalMessage(const QString& message);
    ShortcutTriple currentTriple() const;

    ShortcutCaptureManager& captureManager_;
    QPointer<SettingsManager> settingsManager_;
    QString field_;
    QString title_;
    QString baseDescription_;
    QString refusalMessage_;
    // The stored shortcut when the refusal was shown.
    ShortcutTriple refusedOver_;
    bool isCapturing_ = false;
    qlonglong currentTapCount_ = 0;
    QMetaObject::Connection settingsConnection_;
};

} // namespace quillory
