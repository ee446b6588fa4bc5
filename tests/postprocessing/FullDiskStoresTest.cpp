// Every file the program writes, on a disk that refuses writes: the save fails, the failure is
// reported, and the file on disk keeps what it held before.
#include "common/PrivateFile.h"
#include "common/StoreWriteError.h"
#include "common/UserDefaults.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/DictionaryManager.h"
#include "managers/OllamaClient.h"
#include "managers/ReplacementManager.h"
#include "platform/XdgAutostartEntry.h"
#include "support/FullDevice.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include "StoreTestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quillory;
using quillory::test::LogCapture;

namespace {

// One store: how to create its file with a first change, and how to make a second change that
// must be saved. `changeSaved` tells whether the store believes the second change reached disk.
struct StoreCase {
    const char* label;
    const char* fileName; // relative to the store's folder
    std::function<void(const QString& folder)> writeOriginal;
    std::function<void(const QString& folder)> change;
    std::function<bool(const LogCapture& logs)> failureReported;
};

bool errorLogged(const LogCapture& logs) {
    return !logs.messages("Settings", LogLevel::Error).isEmpty();
}

std::vector<StoreCase> storeCases() {
    return {
        {"settings", "defaults.json",
         [](const QString& folder) {
             UserDefaults(folder + QStringLiteral("/defaults.json"))
                 .setData(QStringLiteral("quillory.settings"), QByteArray(200, 'a'));
         },
         [](const QString& folder) {
             UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
             defaults.setData(QStringLiteral("quillory.settings"), QByteArray(300, 'b'));
             EXPECT_FALSE(defaults.lastWriteSucceeded());
         },
         errorLogged},
        {"replacement rules", "replacements.json",
         [](const QString& folder) {
             ReplacementManager(folder).addRule(QStringLiteral("first"), QStringLiteral("one"));
         },
         [](const QString& folder) {
             // The store refuses the change it could not write, and keeps its list.
             ReplacementManager store(folder);
             EXPECT_THROW(store.addRule(QStringLiteral("second"), QStringLiteral("two")),
                          StoreWriteError);
             EXPECT_EQ(store.rules().size(), 1);
         },
         errorLogged},
        {"dictionary", "dictionary.json",
         [](const QString& folder) {
             DictionaryManager(folder).addWord(QStringLiteral("Quillory"));
         },
         [](const QString& folder) {
             DictionaryManager dictionary(folder);
             EXPECT_THROW(dictionary.addWord(QStringLiteral("Ollama")), StoreWriteError);
             EXPECT_EQ(dictionary.entries().size(), 1);
         },
         errorLogged},
        {"custom instructions", "custom_instructions.json",
         [](const QString& folder) {
             OllamaClient client(QStringLiteral("http://127.0.0.1:9"));
             CustomInstructionsManager(folder, client).updateInstructions(QStringLiteral("丁寧に"));
         },
         [](const QString& folder) {
             OllamaClient client(QStringLiteral("http://127.0.0.1:9"));
             CustomInstructionsManager manager(folder, client);
             // The caller hears of it, and the record keeps what the file holds.
             EXPECT_FALSE(manager.updateInstructions(QStringLiteral("箇条書きにして") +
                                                     QString(200, QLatin1Char('x'))));
             EXPECT_EQ(manager.instructions().instructions, QStringLiteral("丁寧に"));
         },
         errorLogged},
        {"autostart entry", "autostart/quillory.desktop",
         [](const QString& folder) {
             ASSERT_TRUE(
                 XdgAutostartEntry(folder, QStringLiteral("/opt/one/quillory")).setEnabled(true));
         },
         [](const QString& folder) {
             // Another build of the program wants the entry to start it instead.
             EXPECT_FALSE(
                 XdgAutostartEntry(folder, QStringLiteral("/opt/two/quillory")).setEnabled(true));
         },
         [](const LogCapture& logs) {
             return errorLogged(logs) &&
                    logs.messages("Settings", LogLevel::Info).filter("書き込みました").isEmpty();
         }},
    };
}

// Takes every free block of the file system holding `folder`.
void fillFileSystem(const QString& folder) {
    QFile filler(folder + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    filler.close();
}

// Runs each store against a folder whose writes fail once `breakWrites` has run.
void expectEveryStoreKeepsItsFile(const QString& root, const std::function<void()>& breakWrites,
                                  const std::function<void()>& restoreWrites) {
    const auto cases = storeCases();
    QStringList folders;
    QList<QByteArray> originals;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString folder = root + QStringLiteral("/store%1").arg(i);
        ASSERT_TRUE(QDir().mkpath(folder));
        cases[i].writeOriginal(folder);
        const QByteArray original = test::readFile(folder + QLatin1Char('/') + cases[i].fileName);
        ASSERT_FALSE(original.isEmpty()) << cases[i].label;
        folders.append(folder);
        originals.append(original);
    }
    breakWrites();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        LogCapture logs;
        cases[i].change(folders[i]);
        EXPECT_TRUE(cases[i].failureReported(logs));
        const QFileInfo file(folders[i] + QLatin1Char('/') + cases[i].fileName);
        EXPECT_EQ(test::readFile(file.filePath()), originals[i]);
        EXPECT_EQ(file.dir().entryList(QDir::Files | QDir::Hidden), QStringList{file.fileName()})
            << "no temporary file is left behind";
    }
    restoreWrites();
}

class FullDisk : public ::testing::Test {
protected:
    void TearDown() override { PrivateFile::setDeviceFactoryForTesting({}); }
    test::VirtualScheduler scheduler;
};

// Runs everywhere, also where no file system can be mounted.
TEST_F(FullDisk, FailingDeviceKeepsEveryStoresFile) {
    expectEveryStoreKeepsItsFile(
        test::TestEnvironment::makeFolder(QStringLiteral("fulldevice")),
        [] {
            PrivateFile::setDeviceFactoryForTesting(
                [](const QString& path) { return std::make_unique<test::FullDevice>(path); });
        },
        [] { PrivateFile::setDeviceFactoryForTesting({}); });
}

// The real thing: a small tmpfs in a private mount namespace, filled to the last block. The test
// runs itself again inside `unshare` with the mount point in QUILLORY_FULL_DISK_ROOT.
TEST_F(FullDisk, RealFullFileSystemKeepsEveryStoresFile) {
    const QString mounted = qEnvironmentVariable("QUILLORY_FULL_DISK_ROOT");
    if (!mounted.isEmpty()) {
        expectEveryStoreKeepsItsFile(
            mounted, [&] { fillFileSystem(mounted); },
            [&] { QFile::remove(mounted + QStringLiteral("/filler")); });
        return;
    }

    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        GTEST_SKIP() << "no unshare(1): the real full file system is not tried";
    QProcess probe;
    probe.start(unshare, {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                          QStringLiteral("private"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        GTEST_SKIP() << "no private mount namespace (needs root): the real full file system is "
                        "not tried, only the failing device";

    const QString point = test::TestEnvironment::makeFolder(QStringLiteral("tmpfs"));
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLORY_FULL_DISK_ROOT"), point);
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // Exit 77 when the mount itself is refused.
    const QString script = QStringLiteral("mount -t tmpfs -o size=256k,mode=0700 quillory-full "
                                          "\"$1\" || exit 77; shift; exec \"$@\"");
    run.start(unshare,
              {QStringLiteral("--mount"), QStringLiteral("--propagation"),
               QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"), script,
               QStringLiteral("sh"), point, QCoreApplication::applicationFilePath(),
               QStringLiteral("--gtest_filter=FullDisk.RealFullFileSystemKeepsEveryStoresFile")});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    if (run.exitCode() == 77)
        GTEST_SKIP() << "tmpfs mount refused: only the failing device is tried\n"
                     << output.toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
}

} // namespace
