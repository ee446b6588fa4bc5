#pragma once

#include "models/CustomInstructions.h"
#include "models/OllamaConnectionStatus.h"
#include "ports/CustomInstructionsPort.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

class SettingsPageServices;

// The custom-instruction page's state: the server status, the rewrite switch and model, and the
// instruction text edited in a local copy that only `save` stores. Made by the page with
// `services`; everything stays empty until the services carry the port. Main thread only.
class CustomInstructionsPageViewModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("views/SettingsPageServices.h")
    QML_ELEMENT
    Q_PROPERTY(quillory::SettingsPageServices* services READ services WRITE setServices NOTIFY
                   servicesChanged)
    Q_PROPERTY(StatusKind statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    // Connected with any model count; every other status counts as not connected.
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY statusChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY instructionsChanged)
    Q_PROPERTY(QString selectedModel READ selectedModel NOTIFY instructionsChanged)
    // [{ name, size }] in the server's order, as the language-model box takes them.
    Q_PROPERTY(QVariantList availableModels READ availableModels NOTIFY availableModelsChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(QString instructionsText READ instructionsText WRITE setInstructionsText NOTIFY
                   instructionsTextChanged)
    Q_PROPERTY(int characterCount READ characterCount NOTIFY instructionsTextChanged)
    Q_PROPERTY(int characterLimit READ characterLimit CONSTANT)
    Q_PROPERTY(QString counterText READ counterText NOTIFY instructionsTextChanged)
    Q_PROPERTY(bool isOverLimit READ isOverLimit NOTIFY instructionsTextChanged)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY hasChangesChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    // Full opacity with unsaved text and a server; a running rewrite disables without dimming.
    Q_PROPERTY(double saveButtonOpacity READ saveButtonOpacity NOTIFY canSaveChanged)
    // Why the last save did not store the text; empty otherwise.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    Q_PROPERTY(bool showSetupModal READ showSetupModal WRITE setShowSetupModal NOTIFY
                   showSetupModalChanged)

public:
    enum class StatusKind { Unknown, Checking, Connected, Disconnected };
    Q_ENUM(StatusKind)

    static const QString saveFailedMessage;

    explicit CustomInstructionsPageViewModel(QObject* parent = nullptr);
    ~CustomInstructionsPageViewModel() override;

    SettingsPageServices* services() const { return services_; }
    void setServices(SettingsPageServices* services);

    StatusKind statusKind() const;
    QString statusText() const { return status_.statusText(); }
    bool isConnected() const { return status_.isConnected(); }
    bool isEnabled() const { return stored_.enabled; }
    QString selectedModel() const { return stored_.selectedModel; }
    QVariantList availableModels() const { return availableModels_; }
    bool isProcessing() const { return isProcessing_; }
    QString instructionsText() const { return instructionsText_; }
    void setInstructionsText(const QString& text);
    int characterCount() const { return characterCount_; }
    int characterLimit() const { return int(CustomInstructions::maxInstructionsLength); }
    QString counterText() const;
    bool isOverLimit() const { return characterCount_ > characterLimit(); }
    bool hasChanges() const { return hasChanges_; }
    bool canSave() const { return hasChanges_ && isConnected() && !isProcessing_; }
    double saveButtonOpacity() const { return hasChanges_ && isConnected() ? 1.0 : 0.6; }
    QString saveError() const { return saveError_; }
    bool showSetupModal() const { return showSetupModal_; }
    void setShowSetupModal(bool shown);

    // The switch and the model box: stored and saved at once.
    Q_INVOKABLE void setEnabled(bool enabled);
    Q_INVOKABLE void selectModel(const QString& name);
    // Stores the first 2000 characters of the editor's text.
    Q_INVOKABLE void save();
    // Checks the server again; the status passes through `checking`.
    Q_INVOKABLE void refresh();

signals:
    void servicesChanged();
    void statusChanged();
    void instructionsChanged();
    void availableModelsChanged();
    void isProcessingChanged();
    void instructionsTextChanged();
    void hasChangesChanged();
    void canSaveChanged();
    void saveErrorChanged();
    void showSetupModalChanged();

private:
    void attach();
    void detach();
    void onStoredChanged(const CustomInstructions& value);
    // Each reads its value from the port.
    void takeStatus();
    void takeModels();
    void takeProcessing();
    void updateHasChanges();
    void setSaveError(const QString& message);

    QPointer<SettingsPageServices> services_;
    QPointer<CustomInstructionsPort> port_;
    CustomInstructions stored_;
    bool seeded_ = false;
    OllamaConnectionStatus status_;
    QVariantList availableModels_;
    bool isProcessing_ = false;
    QString instructionsText_;
    int characterCount_ = 0;
    bool hasChanges_ = false;
    QString saveError_;
    bool showSetupModal_ = false;
};

} // namespace quillory
