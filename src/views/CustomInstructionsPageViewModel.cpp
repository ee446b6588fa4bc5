/*
 * Mirrors a CustomInstructionsPort for the page. setServices detaches from the old port and
 * attaches to the new one, connecting its signals to the take handlers and seeding each value at
 * once. The editor text is a local copy, and hasChanges compares it with stored_. save sends the
 * capped text to the port. The stored record then returns only through instructionsChanged into
 * onStoredChanged.
 */
#include "views/CustomInstructionsPageViewModel.h"

#include "common/Logger.h"
#include "common/UserText.h"
#include "views/OllamaModelChoices.h"
#include "views/SettingsPageServices.h"

namespace quillory {

const QString CustomInstructionsPageViewModel::saveFailedMessage =
    QStringLiteral("保存できませんでした。入力した指示はまだ保存されていません");

CustomInstructionsPageViewModel::CustomInstructionsPageViewModel(QObject* parent)
    : QObject(parent) {}

CustomInstructionsPageViewModel::~CustomInstructionsPageViewModel() = default;

void CustomInstructionsPageViewModel::setServices(SettingsPageServices* services) {
    // Setting the same services again returns early, so attach does not reseed and overwrite
    // unsaved editor text.
    if (services_ == services)
        return;
    detach();
    services_ = services;
    attach();
    emit servicesChanged();
}

void CustomInstructionsPageViewModel::detach() {
    if (port_)
        disconnect(port_, nullptr, this, nullptr);
    port_ = nullptr;
}

void CustomInstructionsPageViewModel::attach() {
    // When there is no port, port_ stays null and every invokable below returns without acting.
    if (!services_ || !services_->customInstructionsPort())
        return;
    port_ = services_->customInstructionsPort();
    // Clearing seeded_ makes the first record from the new port replace whatever the editor shows.
    seeded_ = false;
    connect(port_, &CustomInstructionsPort::connectionStatusChanged, this,
            &CustomInstructionsPageViewModel::takeStatus);
    connect(port_, &CustomInstructionsPort::availableModelsChanged, this,
            &CustomInstructionsPageViewModel::takeModels);
    connect(port_, &CustomInstructionsPort::isProcessingChanged, this,
            &CustomInstructionsPageViewModel::takeProcessing);
    connect(port_, &CustomInstructionsPort::instructionsChanged, this,
            [this] { onStoredChanged(port_->instructions()); });
    // Seeds the page from the stored state.
    takeStatus();
    takeModels();
    takeProcessing();
    onStoredChanged(port_->instructions());
}

void CustomInstructionsPageViewModel::takeStatus() {
    status_ = port_->connectionStatus();
    emit statusChanged();
    emit canSaveChanged();
}

void CustomInstructionsPageViewModel::takeModels() {
    availableModels_ = OllamaModelChoices::toList(port_->availableModels());
    emit availableModelsChanged();
}

void CustomInstructionsPageViewModel::takeProcessing() {
    const bool processing = port_->isProcessing();
    // Unlike takeStatus, this handler emits only on a real change.
    if (processing == isProcessing_)
        return;
    isProcessing_ = processing;
    emit isProcessingChanged();
    emit canSaveChanged();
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
    // This is reached when the text is unchanged, or when the editor already equals the new text
    // and setInstructionsText would do nothing.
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
        // The Unknown kind, and any value outside the listed kinds, falls through to Unknown.
        break;
    }
    return StatusKind::Unknown;
}

void CustomInstructionsPageViewModel::setInstructionsText(const QString& text) {
    if (text == instructionsText_)
        return;
    instructionsText_ = text;
    characterCount_ = int(UserText::length(text));
    // Any edit hides the error from an earlier failed save.
    setSaveError({});
    emit instructionsTextChanged();
    updateHasChanges();
}

QString CustomInstructionsPageViewModel::counterText() const {
    // For example, 2150 typed characters show "2150/2000", and isOverLimit turns true.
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
    if (port_)
        port_->setEnabled(enabled);
}

void CustomInstructionsPageViewModel::selectModel(const QString& name) {
    if (port_)
        port_->selectModel(name);
}

void CustomInstructionsPageViewModel::save() {
    if (!port_)
        return;
    // Text over the limit is cut before storing, so 2150 characters store only the first 2000.
    const QString text = UserText::prefix(instructionsText_, characterLimit());
    if (!port_->updateInstructions(text)) {
        // The record is unchanged, so the editor keeps the text and the changes stay unsaved.
        Logger::ui().error(QStringLiteral("カスタム指示の保存に失敗: 入力内容を保持"));
        setSaveError(saveFailedMessage);
        return;
    }
    // A stored prefix equal to the old text publishes no text change; the editor still shows
    // exactly what was stored.
    setInstructionsText(text);
    // The error is cleared here as well, because setInstructionsText clears it only when the text
    // differs.
    setSaveError({});
    // hasChanges is recomputed against stored_, which changes only through the port's
    // instructionsChanged signal.
    updateHasChanges();
}

void CustomInstructionsPageViewModel::refresh() {
    if (!port_)
        return;
    // The new state arrives through the port's signals; the page may be gone before the answer.
    port_->checkConnection([] {});
}

} // namespace quillory
