#include "views/CustomInstructionsPageViewModel.h"

#include "common/Logger.h"
#include "common/UserText.h"
#include "ports/CustomInstructionsPort.h"
#include "ports/OllamaConnectionPort.h"
#include "views/OllamaModelChoices.h"
#include "views/SettingsPageServices.h"

namespace quillory {

const QString CustomInstructionsPageViewModel::saveFailedMessage =
    QStringLiteral("保存できませんでした。入力した指示はまだ保存されていません");

CustomInstructionsPageViewModel::CustomInstructionsPageViewModel(QObject* parent)
    : QObject(parent) {}

CustomInstructionsPageViewModel::~CustomInstructionsPageViewModel() = default;

void CustomInstructionsPageViewModel::setServices(SettingsPageServices* services) {
    if (services_ == services)
        return;
    detach();
    services_ = services;
    attach();
    emit servicesChanged();
}

void CustomInstructionsPageViewModel::detach() {
    instructionsSubscription_.cancel();
    processingSubscription_.cancel();
    statusSubscription_.cancel();
    modelsSubscription_.cancel();
    instructionsPort_ = nullptr;
    connectionPort_ = nullptr;
}

void CustomInstructionsPageViewModel::attach() {
    if (!services_ || !services_->customInstructionsPort() || !services_->ollamaConnectionPort())
        return;
    instructionsPort_ = services_->customInstructionsPort();
    connectionPort_ = services_->ollamaConnectionPort();
    seeded_ = false;
    // Each port calls back at once, which seeds the page from the stored state.
    statusSubscription_ = connectionPort_->subscribeStatus([this](const OllamaConnectionStatus& s) {
        status_ = s;
        emit statusChanged();
        emit canSaveChanged();
    });
    modelsSubscription_ = connectionPort_->subscribeModels([this](const QList<OllamaModel>& list) {
        availableModels_ = OllamaModelChoices::toList(list);
        emit availableModelsChanged();
    });
    processingSubscription_ = instructionsPort_->subscribeProcessing([this](bool processing) {
        if (processing == isProcessing_)
            return;
        isProcessing_ = processing;
        emit isProcessingChanged();
        emit canSaveChanged();
    });
    instructionsSubscription_ = instructionsPort_->subscribeInstructions(
        [this](const CustomInstructions& value) { onStoredChanged(value); });
}

void CustomInstructionsPageViewModel::onStoredChanged(const CustomInstructions& value) {
    const bool textChanged = !seeded_ || value.instructions != stored_.instructions;
    stored_ = value;
    emit instructionsChanged();
    // The page shows the stored text when it opens and whenever another change of it is stored;
    // a change of the switch or the model alone leaves the editor alone.
    if (textChanged && instructionsText_ != value.instructions) {
        seeded_ = true;
        setInstructionsText(value.instructions);
        return;
    }
    seeded_ = true;
    updateHasChanges();
}

CustomInstructionsPageViewModel::StatusKind CustomInstructionsPageViewModel::statusKind() const {
    switch (status_.kind()) {
    case OllamaConnectionStatus::Kind::Connected:
        return StatusKind::Connected;
    case OllamaConnectionStatus::Kind::Checking:
        return StatusKind::Checking;
    case OllamaConnectionStatus::Kind::Disconnected:
        return StatusKind::Disconnected;
    case OllamaConnectionStatus::Kind::Unknown:
        break;
    }
    return StatusKind::Unknown;
}

void CustomInstructionsPageViewModel::setInstructionsText(const QString& text) {
    if (text == instructionsText_)
        return;
    instructionsText_ = text;
    characterCount_ = int(UserText::length(text));
    setSaveError({});
    emit instructionsTextChanged();
    updateHasChanges();
}

QString CustomInstructionsPageViewModel::counterText() const {
    return QStringLiteral("%1/%2").arg(characterCount_).arg(characterLimit());
}

void CustomInstructionsPageViewModel::updateHasChanges() {
    const bool changed = instructionsText_ != stored_.instructions;
    if (changed == hasChanges_)
        return;
    hasChanges_ = changed;
    emit hasChangesChanged();
    emit canSaveChanged();
}

void CustomInstructionsPageViewModel::setSaveError(const QString& message) {
    if (message == saveError_)
        return;
    saveError_ = message;
    emit saveErrorChanged();
}

void CustomInstructionsPageViewModel::setShowSetupModal(bool shown) {
    if (shown == showSetupModal_)
        return;
    showSetupModal_ = shown;
    emit showSetupModalChanged();
}

void CustomInstructionsPageViewModel::setEnabled(bool enabled) {
    if (instructionsPort_)
        instructionsPort_->setEnabled(enabled);
}

void CustomInstructionsPageViewModel::selectModel(const QString& name) {
    if (instructionsPort_)
        instructionsPort_->selectModel(name);
}

void CustomInstructionsPageViewModel::save() {
    if (!instructionsPort_)
        return;
    const QString text = UserText::prefix(instructionsText_, characterLimit());
    if (!instructionsPort_->updateInstructions(text)) {
        // The record is unchanged, so the editor keeps the text and the changes stay unsaved.
        Logger::ui().error(QStringLiteral("カスタム指示の保存に失敗: 入力内容を保持"));
        setSaveError(saveFailedMessage);
        return;
    }
    // A stored prefix equal to the old text publishes no text change; the editor still shows
    // exactly what was stored.
    setInstructionsText(text);
    setSaveError({});
    updateHasChanges();
}

void CustomInstructionsPageViewModel::refresh() {
    if (!connectionPort_)
        return;
    // The new state arrives through the subscriptions; the page may be gone before the answer.
    connectionPort_->checkConnection([] {});
}

} // namespace quillory
