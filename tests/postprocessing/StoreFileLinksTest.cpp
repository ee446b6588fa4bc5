// Every file of ours in the program's folders with a symbolic link planted at its name: each
// store's own write leaves what the link names byte for byte as it was and creates nothing at a
// dangling link's target, and the stores that write their file end with a regular file of their
// own there.
#include "app/SingleInstance.h"
#include "common/UserDefaults.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/DictionaryManager.h"
#include "managers/HistoryAudioFolder.h"
#include "managers/HistoryDatabase.h"
#include "managers/HistoryPendingFile.h"
#include "managers/OllamaClient.h"
#include "managers/ReplacementManager.h"
#include "platform/CepstralMeanStore.h"
#include "platform/XdgAutostartEntry.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include "StoreTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

using namespace quillory;

namespace {

HistoryEntry someEntry() {
    HistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.text = QStringLiteral("dictated");
    entry.createdAt = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);
    return entry;
}

// One file of ours. `open` sets its store up in `folder` (reading what is there then) and hands
// back the store's write; the link is planted in between, as if while the program runs.
struct FileCase {
    const char* label;
    const char* fileName; // relative to the folder
    std::function<std::function<void()>(const QString& folder)> open;
    // Whether the write ends with a regular file of ours at the name (else the name is left to
    // the link, and only what it names is checked).
    bool writesItsFile;
};

template <typename Store, typename... Args> std::shared_ptr<Store> keep(Args&&... args) {
    return std::make_shared<Store>(std::forward<Args>(args)...);
}

// A start of the program that takes the single-instance lock and listens on its socket.
std::function<void()> claimSingleInstance(const QString& folder) {
    return [folder] {
        SingleInstance instance(folder + QStringLiteral("/quillory.sock"));
        EXPECT_TRUE(instance.claim());
    };
}

std::vector<FileCase> fileCases() {
    return {
        {"settings", "defaults.json",
         [](const QString& folder) -> std::function<void()> {
             auto defaults = keep<UserDefaults>(folder + QStringLiteral("/defaults.json"));
             return [defaults] { defaults->setBool(QStringLiteral("launched"), true); };
         },
         true},
        {"replacement rules", "replacements.json",
         [](const QString& folder) -> std::function<void()> {
             auto rules = keep<ReplacementManager>(folder);
             return [rules] { rules->addRule(QStringLiteral("teh"), QStringLiteral("the")); };
         },
         true},
        {"dictionary", "dictionary.json",
         [](const QString& folder) -> std::function<void()> {
             auto dictionary = keep<DictionaryManager>(folder);
             return [dictionary] { dictionary->addWord(QStringLiteral("Quillory")); };
         },
         true},
        {"custom instructions", "custom_instructions.json",
         [](const QString& folder) -> std::function<void()> {
             auto client = keep<OllamaClient>(QStringLiteral("http://127.0.0.1:9"));
             auto manager = keep<CustomInstructionsManager>(folder, *client);
             return [client, manager] {
                 EXPECT_TRUE(manager->updateInstructions(QStringLiteral("丁寧に")));
             };
         },
         true},
        {"autostart entry", "autostart/quillory.desktop",
         [](const QString& folder) -> std::function<void()> {
             EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/autostart")));
             return [folder] {
                 EXPECT_TRUE(
                     XdgAutostartEntry(folder, QStringLiteral("/opt/quillory")).setEnabled(true));
             };
         },
         true},
        {"dictations waiting for the history", "history-pending.json",
         [](const QString& folder) -> std::function<void()> {
             HistoryPendingFile pending(folder + QStringLiteral("/history.db"));
             return [pending] { EXPECT_TRUE(pending.save({someEntry()})); };
         },
         true},
        {"history database", "history.db",
         [](const QString& folder) -> std::function<void()> {
             return [folder] {
                 HistoryDatabase database(folder + QStringLiteral("/history.db"));
                 ASSERT_EQ(database.open(), HistoryDatabase::OpenOutcome::Open)
                     << database.unavailableReason().toStdString();
                 database.keep(someEntry());
                 EXPECT_EQ(database.storeWaiting().entries.size(), 1);
                 database.close();
             };
         },
         true},
        {"learnt speech mean", "pocketsphinx-mean",
         [](const QString& folder) -> std::function<void()> {
             auto means = keep<CepstralMeanStore>(folder + QStringLiteral("/pocketsphinx-mean"));
             return [means] {
                 means->remember(std::vector<float>(13, 1.5f));
                 means->waitForWrites();
             };
         },
         true},
        {"audio folder", "audio_history",
         [](const QString& folder) -> std::function<void()> {
             return [folder] {
                 const HistoryAudioFolder audio(folder + QStringLiteral("/audio_history"));
             };
         },
         false},
        {"single instance lock", "quillory.sock.lock", claimSingleInstance, false},
        {"single instance socket", "quillory.sock", claimSingleInstance, false},
    };
}

bool isRegularFile(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// A database of another program: a file no store refuses for its content.
void makeOthersDatabase(const QString& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// Every entry below `folder` with the content of each file.
QStringList contentsOf(const QString& folder) {
    QStringList entries;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString path = dir.filePath(name);
        entries << QStringLiteral("%1 %2 %3")
                       .arg(name)
                       .arg(QFileInfo(path).size())
                       .arg(QString::fromLatin1(test::readFile(path).toHex()));
        if (QFileInfo(path).isDir())
            entries << contentsOf(path);
    }
    return entries;
}

} // namespace

TEST(StoreFileLinks, NoStoreWritesThroughALinkAtItsFileName) {
    test::VirtualScheduler scheduler;
    test::LogCapture logs;
    for (const FileCase& c : fileCases()) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (dangling ? ", a dangling link" : ", a link"));
            const QString folder = test::TestEnvironment::makeFolder(QStringLiteral("ours"));
            const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("elsewhere"));
            const QString target = outside + QStringLiteral("/theirs.db");
            if (!dangling)
                makeOthersDatabase(target);
            const QStringList before = contentsOf(outside);
            const QString path = folder + QLatin1Char('/') + QLatin1String(c.fileName);

            const std::function<void()> write = c.open(folder);
            ASSERT_TRUE(QFile::link(target, path));
            write();

            EXPECT_EQ(contentsOf(outside), before);
            if (dangling) {
                EXPECT_FALSE(QFileInfo::exists(target));
            }
            if (c.writesItsFile) {
                EXPECT_TRUE(isRegularFile(path));
            }
        }
    }
}
