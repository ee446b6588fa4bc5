/*
 * Backs the QML setup guide for the language-model server: it runs a connection test through the
 * custom-instructions port, copies commands to the clipboard and opens the server's site. Every
 * reach into the platform goes through the `services` object set from QML. Without services the
 * test does nothing, every copy fails and opening the site only logs an error. testResult_ moves
 * from Idle to Testing and then to Success or Failure, and copiedIds_ holds the ids whose
 * confirmation shows until their timer removes them.
 */
#include "views/OllamaSetupGuideViewModel.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "models/RecommendedModel.h"
#include "platform/Pasteboard.h"
#include "platform/UrlOpener.h"
#include "ports/CustomInstructionsPort.h"
#include "views/SettingsPageServices.h"

#include <algorithm>

namespace quillory {

QUrl OllamaSetupGuideViewModel::siteUrl() {
    return QUrl(QStringLiteral("https://ollama.com"));
}

OllamaSetupGuideViewModel::OllamaSetupGuideViewModel(QObject* parent)
    : QObject(parent) {}

OllamaSetupGuideViewModel::~OllamaSetupGuideViewModel() = default;

// Emits only on a real change, so rebinding the same object from QML sends no second signal.
void OllamaSetupGuideViewModel::setServices(SettingsPageServices* services) {
    if (services_ == services)
        return;
    services_ = services;
    emit servicesChanged();
}

QVariantList OllamaSetupGuideViewModel::recommendedModels() {
    QVariantList rows;
    for (const RecommendedModel& model : RecommendedModel::all()) {
        rows.append(QVariantMap{{QStringLiteral("id"), model.id},
                                {QStringLiteral("name"), model.name},
                                {QStringLiteral("size"), model.size},
                                {QStringLiteral("speed"), model.speed},
                                {QStringLiteral("description"), model.description},
                                {QStringLiteral("command"), model.command}});
    }
    return rows;
}

QString OllamaSetupGuideViewModel::pullCommand() {
    return QStringLiteral("ollama pull gemma2:2b");
}

QString OllamaSetupGuideViewModel::siteLinkText() {
    return siteUrl().host() + QStringLiteral(" を開く");
}

void OllamaSetupGuideViewModel::setTestResult(TestResult result) {
    if (result == testResult_)
        return;
    testResult_ = result;
    emit testResultChanged();
}

void OllamaSetupGuideViewModel::testConnection() {
    CustomInstructionsPort* port = services_ ? services_->customInstructionsPort() : nullptr;
    // A test already running is not started twice, so a single answer ends each test.
    if (!port || testResult_ == TestResult::Testing)
        return;
    setTestResult(TestResult::Testing);
    // The guide may be closed before the server answers; the manager keeps the answer anyway.
    port->testConnection([self = QPointer(this)](bool connected) {
        if (self)
            self->setTestResult(connected ? TestResult::Success : TestResult::Failure);
    });
}

bool OllamaSetupGuideViewModel::copy(const QString& text) {
    Pasteboard* pasteboard = services_ ? services_->pasteboard() : nullptr;
    // A missing pasteboard and a refused write both fall through to the logged failure and false.
    if (pasteboard && pasteboard->setString(text))
        return true;
    Logger::ui().error(QStringLiteral("クリップボードへのコピーに失敗: %s"), text);
    return false;
}

bool OllamaSetupGuideViewModel::copyCode() {
    return copy(pullCommand());
}

bool OllamaSetupGuideViewModel::copyCommand(const QString& id) {
    const auto& models = RecommendedModel::all();
    const auto model = std::find_if(models.begin(), models.end(),
                                    [&](const RecommendedModel& m) { return m.id == id; });
    // An unknown id and a failed copy both return false without touching copiedIds_, so the
    // confirmation shows only for text that reached the clipboard.
    if (model == models.end() || !copy(model->command))
        return false;
    // An id is listed once; copying it again while it shows only adds another timer.
    if (!copiedIds_.contains(id)) {
        copiedIds_.append(id);
        emit copiedIdsChanged();
    }
    // Every copy schedules its own reset and none is cancelled: a second click does not extend
    // the confirmation of the first.
    MainThread::after(copyConfirmationSeconds, this, [this, id] {
        // The first of overlapping timers removes the id: with clicks 1.5 s apart, the
        // confirmation ends 2.0 s after the first click, and the second timer then finds nothing
        // to remove.
        if (copiedIds_.removeAll(id) > 0)
            emit copiedIdsChanged();
    });
    return true;
}

void OllamaSetupGuideViewModel::openSite() {
    UrlOpener* opener = services_ ? services_->urlOpener() : nullptr;
    // The guide's state is left unchanged when opening fails; only the log records it.
    if (!opener || !opener->open(siteUrl()))
        Logger::ui().error(QStringLiteral("リンクを開けません: %s"), siteUrl().toString());
}

} // namespace quillory
