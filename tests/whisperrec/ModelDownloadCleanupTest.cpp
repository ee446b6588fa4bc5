// A model download that does not finish leaves nothing behind: one given up (by an unload, by the
// choice of another model, or by the end of the program) removes its partial file, and a start
// removes the partial files earlier runs left, but never those of a download still running. The
// server sends half of the model and then stalls, as a slow connection does.
#include "LocalFileServer.h"
#include "WhisperRecognizerFixture.h"

#include "managers/LocalWhisperEngineLoader.h"
#include "support/TestEnvironment.h"
#include "tools/ModelWriter.h"

using namespace quillory;
using namespace quillory::test;

namespace {

const QString kFixturesDir = QStringLiteral(WHISPERREC_FIXTURES_DIR);

QString folderOf(WhisperModel model) {
    return WhisperRecognizer::modelCacheRoot() + QLatin1Char('/') + variantName(model);
}

QStringList partialFilesOf(WhisperModel model) {
    return QDir(folderOf(model))
        .entryList({QStringLiteral("ggml-*.bin.download-*")}, QDir::Files | QDir::Hidden);
}

class ModelDownloadCleanupTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(WhisperRecognizer::modelCacheRoot()).removeRecursively();
        writer.hparams = whisper::tools::ModelWriter::tinyTest(32, 2, 1);
        writer.write(vocabulary, (served + QStringLiteral("/ggml-tiny.bin")).toStdString());
        ASSERT_GT(server.port(), 0);
        recognizer = makeRecognizer();
    }
    void TearDown() override {
        recognizer.reset();
        BackgroundTask::waitForAll();
        sched.runPending();
        QDir(WhisperRecognizer::modelCacheRoot()).removeRecursively();
    }

    std::unique_ptr<WhisperRecognizer> makeRecognizer() {
        return std::make_unique<WhisperRecognizer>(
            std::make_shared<LocalWhisperEngineLoader>(QString(), server.stallingBase()),
            [] { return DictionaryPrompt{}; });
    }

    // Starts the download of tiny and waits until its partial file is there.
    void startStalledDownload() {
        recognizer->loadModel(WhisperModel::Tiny, std::nullopt);
        ASSERT_EQ(recognizer->loadingPhase(), WhisperModelLoadingPhase::Downloading);
        ASSERT_TRUE(sched.runUntil([] { return !partialFilesOf(WhisperModel::Tiny).isEmpty(); }));
    }

    VirtualScheduler sched;
    LogCapture logs;
    const std::string vocabulary =
        (kFixturesDir + QStringLiteral("/engine/vocab-multilingual.ggml")).toStdString();
    whisper::tools::ModelWriter writer;
    QString served = TestEnvironment::makeFolder(QStringLiteral("served-stalling"));
    LocalFileServer server{served};
    std::unique_ptr<WhisperRecognizer> recognizer;
};

TEST_F(ModelDownloadCleanupTest, DownloadGivenUpRemovesItsPartialFile) {
    // Base is in the cache: choosing it replaces the download with a load from disk.
    ASSERT_TRUE(QDir().mkpath(folderOf(WhisperModel::Base)));
    writer.write(vocabulary, (folderOf(WhisperModel::Base) + QLatin1Char('/') +
                              WhisperRecognizer::modelFileName(WhisperModel::Base))
                                 .toStdString());
    enum class Then { Nothing, BaseLoads, AtOnce };
    const struct {
        const char* name;
        std::function<void(WhisperRecognizer&)> giveUp;
        // What the case also shows: the model chosen instead loads; the end waits for the removal.
        Then then;
    } cases[] = {
        {"unload", [](WhisperRecognizer& r) { r.unloadModel(); }, Then::Nothing},
        {"another model",
         [](WhisperRecognizer& r) { r.loadModel(WhisperModel::Base, std::nullopt); },
         Then::BaseLoads},
        {"end of the program", [](WhisperRecognizer& r) { EXPECT_TRUE(r.shutdown()); },
         Then::AtOnce},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startStalledDownload();
        c.giveUp(*recognizer);
        if (c.then == Then::AtOnce) {
            EXPECT_EQ(partialFilesOf(WhisperModel::Tiny), QStringList());
        }
        ASSERT_TRUE(sched.runUntil([] { return partialFilesOf(WhisperModel::Tiny).isEmpty(); }));
        if (c.then == Then::BaseLoads) {
            ASSERT_TRUE(sched.runUntil([&] { return recognizer->isModelLoaded(); }));
            EXPECT_EQ(recognizer->currentModel(), WhisperModel::Base);
        }
        BackgroundTask::waitForAll();
        sched.runPending();
        EXPECT_FALSE(WhisperRecognizer::downloadedModels().contains(WhisperModel::Tiny));
    }
}

// Two quits during downloads left two partial files; a second program (or a second recogniser)
// may be downloading at the same time.
TEST_F(ModelDownloadCleanupTest, StartRemovesPartialFilesNoRunningDownloadHolds) {
    startStalledDownload();
    const QStringList running = partialFilesOf(WhisperModel::Tiny);
    ASSERT_EQ(running.size(), 1);
    const QStringList left = {folderOf(WhisperModel::Tiny) + "/ggml-tiny.bin.download-Ab12Cd",
                              folderOf(WhisperModel::Base) + "/ggml-base.bin.download-Ef34Gh",
                              folderOf(WhisperModel::Base) + "/ggml-base.bin.download-Ij56Kl"};
    ASSERT_TRUE(QDir().mkpath(folderOf(WhisperModel::Base)));
    for (const QString& path : left) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'g'));
    }

    auto started = makeRecognizer();
    EXPECT_EQ(partialFilesOf(WhisperModel::Tiny), running);
    EXPECT_EQ(partialFilesOf(WhisperModel::Base), QStringList());
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Info,
                              QStringLiteral("中断されたモデルのダウンロードの一時ファイルを 3 "
                                             "件削除しました")));

    EXPECT_TRUE(recognizer->shutdown());
    EXPECT_EQ(partialFilesOf(WhisperModel::Tiny), QStringList());
}

} // namespace
