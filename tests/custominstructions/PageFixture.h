#pragma once

#include "common/PrivateFile.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/OllamaClient.h"
#include "models/SettingsManager.h"
#include "postprocessing/FakeOllamaServer.h"
#include "support/FakeTextInputPlatform.h"
#include "support/FakeUrlOpener.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "views/SettingsPageServices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace quillory::test {

// The manager as the pages reach it, through a port that forwards everything, counts the
// connection tests asked of it, and can show a dictation's rewrite running without one.
class ManagerPort : public CustomInstructionsPort {
public:
    explicit ManagerPort(CustomInstructionsManager& manager)
        : manager_(manager) {
        connect(&manager, &CustomInstructionsPort::instructionsChanged, this,
                &CustomInstructionsPort::instructionsChanged);
        connect(&manager, &CustomInstructionsPort::isProcessingChanged, this,
                &CustomInstructionsPort::isProcessingChanged);
        connect(&manager, &CustomInstructionsPort::connectionStatusChanged, this,
                &CustomInstructionsPort::connectionStatusChanged);
        connect(&manager, &CustomInstructionsPort::availableModelsChanged, this,
                &CustomInstructionsPort::availableModelsChanged);
    }
    const CustomInstructions& instructions() const override { return manager_.instructions(); }
    bool isProcessing() const override { return processingShown.value_or(manager_.isProcessing()); }
    const OllamaConnectionStatus& connectionStatus() const override {
        return manager_.connectionStatus();
    }
    const QList<OllamaModel>& availableModels() const override {
        return manager_.availableModels();
    }
    bool updateInstructions(const QString& text) override {
        return manager_.updateInstructions(text);
    }
    void setEnabled(bool enabled) override { manager_.setEnabled(enabled); }
    void selectModel(const QString& name) override { manager_.selectModel(name); }
    void checkConnection(std::function<void()> done) override {
        manager_.checkConnection(std::move(done));
    }
    void testConnection(std::function<void(bool)> done) override {
        ++tests;
        manager_.testConnection(std::move(done));
    }
    void refreshModels(std::function<void()> done) override {
        manager_.refreshModels(std::move(done));
    }
    // From now on the page sees `processing` instead of the manager's flag.
    void showProcessing(bool processing) {
        processingShown = processing;
        emit isProcessingChanged();
    }

    int tests = 0;
    std::optional<bool> processingShown;

private:
    CustomInstructionsManager& manager_;
};

// The real custom-instruction manager over the fake language-model server, reached through the
// ManagerPort, with a fake clipboard and link opener. `tags` is what the server answers for
// its model list; `hold` keeps that answer back until the test releases it.
class PageFixture : public ::testing::Test {
protected:
    using Reply = FakeOllamaServer::Reply;
    using Kind = OllamaConnectionStatus::Kind;

    PageFixture() {
        server.setHandler([this](const FakeOllamaServer::Request& request) {
            std::lock_guard lock(mutex);
            if (request.path != "/api/tags")
                return Reply::json(200, "{}");
            Reply reply = down ? Reply::json(503, "{}") : Reply::json(200, tagsBody(models));
            if (hold)
                reply.steps.prepend({FakeOllamaServer::Step::Kind::WaitForRelease, {}, 0});
            return reply;
        });
    }
    ~PageFixture() override { PrivateFile::setDeviceFactoryForTesting({}); }

    static QByteArray tagsBody(const QStringList& names) {
        QJsonArray list;
        for (const auto& name : names)
            list.append(QJsonObject{
                {"name", name}, {"size", 1600000000}, {"modified_at", "2025-01-15T03:04:05Z"}});
        return QJsonDocument(QJsonObject{{"models", list}}).toJson(QJsonDocument::Compact);
    }

    void serve(const QStringList& names) {
        std::lock_guard lock(mutex);
        models = names;
        down = false;
    }
    void goDown() {
        std::lock_guard lock(mutex);
        down = true;
    }
    void setHold(bool held) {
        std::lock_guard lock(mutex);
        hold = held;
    }

    // Lets the held answers go once `total` requests have arrived; later answers are not held.
    void releaseAfter(int total) {
        ASSERT_TRUE(server.waitForRequests(total));
        setHold(false);
        server.release();
    }
    int requestCount() const { return int(server.requests().size()); }

    void writeStored(const QString& text) {
        QFile file(folder + QStringLiteral("/custom_instructions.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"version", 1},
                                             {"instructions",
                                              QJsonObject{{"instructions", text},
                                                          {"enabled", true},
                                                          {"selectedModel", "gemma2:2b"},
                                                          {"updatedAt", "2025-01-31T09:15:00Z"}}}})
                       .toJson());
    }
    QString storedOnDisk() const {
        QFile file(folder + QStringLiteral("/custom_instructions.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll())["instructions"]["instructions"].toString();
    }

    // The manager, its first check still to run (status unknown), and the page services.
    void create() {
        manager = std::make_unique<CustomInstructionsManager>(folder, client);
        services = std::make_unique<SettingsPageServices>(settingsManager);
        port = std::make_unique<ManagerPort>(*manager);
        services->setCustomInstructionsPort(port.get());
        services->setPasteboard(pasteboard);
        services->setUrlOpener(opener);
    }
    // The same with the first check ended, and the model list that follows a found server.
    void start() {
        create();
        ASSERT_TRUE(checked());
        if (manager->connectionStatus().isConnected()) {
            ASSERT_TRUE(scheduler.runUntil([&] {
                return tagsRequests() >= 2 && manager->availableModels().size() == served();
            }));
        }
    }
    qsizetype served() {
        std::lock_guard lock(mutex);
        return models.size();
    }
    bool checked() {
        return scheduler.runUntil([&] {
            const Kind kind = manager->connectionStatus().kind();
            return kind == Kind::Connected || kind == Kind::Disconnected;
        });
    }
    // Waits until `count` model-list requests have reached the server.
    int tagsRequests() const {
        const auto requests = server.requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [](const auto& r) { return r.path == "/api/tags"; }));
    }

    VirtualScheduler scheduler;
    LogCapture logs;
    std::mutex mutex;
    QStringList models{QStringLiteral("gemma2:2b")};
    bool down = false;
    bool hold = false;
    FakeOllamaServer server;
    OllamaClient client{server.baseURL()};
    QString folder = TestEnvironment::makeFolder(QStringLiteral("custompage"));
    std::unique_ptr<CustomInstructionsManager> manager;
    std::unique_ptr<ManagerPort> port;
    SettingsManager settingsManager;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    std::unique_ptr<SettingsPageServices> services;
};

// A save device that opens and then fails every write, as on a full disk.
class FailingSaveDevice : public QFile {
public:
    using QFile::QFile;

protected:
    qint64 writeData(const char*, qint64) override {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
};

} // namespace quillory::test
