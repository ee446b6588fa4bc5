// What an earlier run kept in history-pending.json, taken up at the next start: a full disk then,
// a file of many thousand entries, a kill at any moment (while storing them, or while the file was
// being replaced), an entry that cannot be read.

#include "FullDisk.h"
#include "HistoryManagerTest.h"

#include "managers/HistoryDatabase.h"
#include "managers/HistoryDatabaseLockWait.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::textsOf;

namespace {

class PendingImportTest : public HistoryManagerTest {
protected:
    QString pendingPath() const { return folder + QStringLiteral("/history-pending.json"); }

    // `count` dictations as a run that could not store them kept them: texts "<prefix> <i>",
    // one second apart from `firstAt` (seconds since 1970) on.
    static QList<HistoryEntry> made(int count, const QString& prefix, double firstAt) {
        QList<HistoryEntry> entries;
        for (int i = 0; i < count; ++i) {
            HistoryEntry entry;
            entry.id = QUuid::createUuid();
            entry.text = QStringLiteral("%1 %2").arg(prefix).arg(i);
            entry.createdAt = HistoryEntry::dateFromSecondsSince1970(firstAt + i);
            entries.append(entry);
        }
        return entries;
    }
    // The file as the store writes it, with `extra` (JSON values) after the entries.
    static QByteArray pendingBytes(const QList<HistoryEntry>& entries,
                                   const QJsonArray& extra = {}) {
        QJsonArray list;
        for (const HistoryEntry& entry : entries)
            list.append(entry.toJson());
        for (const QJsonValue& value : extra)
            list.append(value);
        return QJsonDocument(QJsonObject{{"version", 1}, {"entries", list}}).toJson();
    }
    QByteArray readPending() const {
        QFile file(pendingPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::int64_t rows() {
        return test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history");
    }
    std::int64_t rowsWith(const QString& text) {
        return test::RawDatabase(dbPath()).queryInt(
            QStringLiteral("SELECT COUNT(*) FROM history WHERE text = '%1'")
                .arg(text)
                .toUtf8()
                .constData());
    }
    // Settles until the store has given the pages the count and the first page anew after an
    // import (bounded in real time).
    bool settlesWith(std::int64_t total) {
        return sched.runUntil([&] {
            manager->waitUntilIdle();
            return manager->totalCount() == total && !manager->isLoading();
        });
    }
    QStringList errors() const { return logs.messages(QStringLiteral("History"), LogLevel::Error); }
    QStringList asideFiles() const {
        return QDir(folder).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files);
    }

    test::LogCapture logs;
};

// One add whose report is kept, with whether the file of kept dictations was still there then.
struct Report {
    std::mutex mutex;
    std::optional<bool> saved;
    bool pendingFileThere = false;
};

} // namespace

// A full disk at the start stores none of the kept dictations and loses none: the file goes only
// once they are in the database. The run's own dictation, which the disk takes nowhere, is said
// to be unsaved and still stored once there is room again while the program runs.
TEST_F(PendingImportTest, AFullDiskAtTheStartKeepsTheWaitingDictations) {
    enum class After { RoomAgainWhileRunning, RoomAgainThenTheEnd, FullToTheEnd };
    const struct {
        const char* name;
        After after;
    } cases[] = {
        {"room again while the program runs", After::RoomAgainWhileRunning},
        {"room again, then the end", After::RoomAgainThenTheEnd},
        {"full until the end", After::FullToTheEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("pending-full"));
        prepareRows([](test::RawDatabase&) {});
        const QList<HistoryEntry> kept = made(3, QStringLiteral("kept"), nowSeconds() - 600);
        test::writeFile(pendingPath(), pendingBytes(kept));
        const QByteArray before = readPending();
        test::FullDisk disk;
        disk.setFull(true);
        logs.clear();
        openSettled();

        EXPECT_EQ(readPending(), before) << "kept until stored";
        EXPECT_EQ(rows(), 0);
        EXPECT_TRUE(manager->unavailableReason().contains(dbPath()))
            << manager->unavailableReason().toStdString();
        auto report = std::make_shared<Report>();
        manager->addEntry(QStringLiteral("during"), std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, [report](bool saved) {
                              std::lock_guard lock(report->mutex);
                              report->saved = saved;
                          });
        settle();
        EXPECT_EQ(report->saved, false) << "neither stored nor on disk";
        EXPECT_EQ(readPending(), before);
        EXPECT_FALSE(errors().isEmpty());

        if (c.after != After::FullToTheEnd)
            disk.setFull(false);
        if (c.after == After::RoomAgainWhileRunning) {
            sched.advance(HistoryDatabaseLockWait::retryAfter);
            ASSERT_TRUE(sched.runUntil([&] {
                manager->waitUntilIdle();
                return !QFileInfo::exists(pendingPath());
            }));
            EXPECT_EQ(rows(), 4);
            ASSERT_TRUE(settlesWith(4));
            EXPECT_EQ(textsOf(manager->entries()),
                      (QStringList{"during", "kept 2", "kept 1", "kept 0"}));
            EXPECT_TRUE(manager->unavailableReason().isEmpty());
        }
        manager->shutdown();
        disk.setFull(false);
        EXPECT_EQ(rowsWith(QStringLiteral("during")), c.after == After::FullToTheEnd ? 0 : 1);
        if (c.after == After::FullToTheEnd) {
            EXPECT_EQ(readPending(), before);
            EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Error,
                                      QStringLiteral("履歴を保存できないまま終了し、1件の履歴を"
                                                     "保存できませんでした: ") +
                                          dbPath()));
        }

        restart();
        EXPECT_EQ(rowsWith(QStringLiteral("kept 0")), 1);
        EXPECT_EQ(rows(), c.after == After::FullToTheEnd ? 3 : 4);
        EXPECT_FALSE(QFileInfo::exists(pendingPath()));
        manager.reset();
    }
}

// Thousands of kept dictations go in by batches: a dictation made meanwhile is stored while the
// import is still under way, not after it.
TEST_F(PendingImportTest, ALargeImportDoesNotHoldBackNewDictations) {
    constexpr int kept = 8 * HistoryDatabase::importBatchSize;
    prepareRows([](test::RawDatabase&) {});
    test::writeFile(pendingPath(), pendingBytes(made(kept, QStringLiteral("kept"), 1.7e9)));
    logs.clear();
    open();
    auto report = std::make_shared<Report>();
    const QString pending = pendingPath();
    manager->addEntry(QStringLiteral("during"), std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, [report, pending](bool saved) {
                          std::lock_guard lock(report->mutex);
                          report->saved = saved;
                          report->pendingFileThere = QFileInfo::exists(pending);
                      });
    settle();

    EXPECT_EQ(report->saved, true);
    EXPECT_TRUE(report->pendingFileThere) << "stored before the import was over";
    EXPECT_FALSE(QFileInfo::exists(pendingPath()));
    EXPECT_EQ(rows(), kept + 1);
    ASSERT_TRUE(settlesWith(kept + 1));
    ASSERT_EQ(manager->entries().size(), 50);
    EXPECT_EQ(manager->entries().front().text, QStringLiteral("during"));
    EXPECT_TRUE(errors().isEmpty()) << logs.lines().join('\n').toStdString();
}

// The end that comes during an import stops it after the current batch and loses nothing: the
// file keeps every kept dictation until the next start has stored them all, the dictation made
// meanwhile is stored, and the row limit holds once the import is over.
TEST_F(PendingImportTest, TheEndDuringAnImportLosesNothingAndTheRowLimitHoldsAfterIt) {
    constexpr int stored = HistoryManager::rowLimit - 1000;
    constexpr int keptCount = 4 * HistoryDatabase::importBatchSize;
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(stored, nowSeconds() - 1e6); });
    const QList<HistoryEntry> kept = made(keptCount, QStringLiteral("kept"), nowSeconds() - 1e4);
    test::writeFile(pendingPath(), pendingBytes(kept));
    const QByteArray before = readPending();
    logs.clear();
    open();
    manager->addEntry(QStringLiteral("during"));
    manager->shutdown();

    EXPECT_EQ(readPending(), before) << "nothing of it dropped";
    EXPECT_LT(rows(), stored + keptCount) << "the end did not wait for the whole import";
    EXPECT_EQ(rowsWith(QStringLiteral("during")), 1);

    restart();
    ASSERT_TRUE(settlesWith(HistoryManager::rowLimit));
    EXPECT_FALSE(QFileInfo::exists(pendingPath()));
    EXPECT_EQ(rows(), HistoryManager::rowLimit);
    // The newest rows stay: every kept dictation and the one made during the import.
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt(
                  "SELECT COUNT(DISTINCT id) FROM history WHERE text LIKE 'kept %'"),
              keptCount);
    EXPECT_EQ(rowsWith(QStringLiteral("during")), 1);
    EXPECT_EQ(manager->entries().front().text, QStringLiteral("during"));
    EXPECT_TRUE(errors().isEmpty()) << logs.lines().join('\n').toStdString();
}

// A kill after an import's last batch, before the row limit was applied, leaves the table above
// the limit with nothing left to import: the next start trims it, without waiting for a dictation,
// and the pages see the trimmed table.
TEST_F(PendingImportTest, TheRowLimitHoldsFromTheStartAfterAKilledImport) {
    constexpr int over = 700;
    const double oldest = nowSeconds() - 1e6;
    prepareRows(
        [&](test::RawDatabase& raw) { raw.insertMany(HistoryManager::rowLimit + over, oldest); });
    ASSERT_FALSE(QFileInfo::exists(pendingPath()));
    logs.clear();
    openSettled();

    EXPECT_EQ(rows(), HistoryManager::rowLimit);
    // The oldest went.
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT MIN(created_at) FROM history"),
              static_cast<std::int64_t>(oldest) + over);
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("古い履歴を削除しました: %1件").arg(over)));
    EXPECT_EQ(manager->totalCount(), HistoryManager::rowLimit);
    ASSERT_EQ(manager->entries().size(), 50);
    EXPECT_EQ(manager->entries().front().text,
              QStringLiteral("row %1").arg(HistoryManager::rowLimit + over - 1));
    EXPECT_TRUE(errors().isEmpty()) << logs.lines().join('\n').toStdString();
}

// A kill between storing kept dictations and removing their file stores them a second time at the
// next start: the rows are there already, which is no failure. The next real failure is still
// told.
TEST_F(PendingImportTest, StoringAKeptDictationAgainIsNoFailure) {
    const QList<HistoryEntry> kept = made(3, QStringLiteral("kept"), nowSeconds() - 600);
    prepareRows([&](test::RawDatabase& raw) {
        for (const HistoryEntry& entry : kept.mid(0, 2))
            raw.insert(entry.idText(), entry.text, HistoryEntry::secondsSince1970(entry.createdAt));
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON history WHEN NEW.text = 'refused' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    });
    test::writeFile(pendingPath(), pendingBytes(kept));
    logs.clear();
    openSettled();

    EXPECT_EQ(rows(), 3);
    EXPECT_FALSE(QFileInfo::exists(pendingPath()));
    EXPECT_TRUE(errors().isEmpty()) << logs.lines().join('\n').toStdString();

    manager->addEntry(QStringLiteral("refused"));
    settle();
    const QStringList failures = errors();
    ASSERT_EQ(failures.size(), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(failures[0].startsWith(QStringLiteral("履歴エントリの追加に失敗しました: ")))
        << failures[0].toStdString();
}

// A kill while the file was being replaced leaves the new content in a temporary file beside it
// (the file's name, a dot and six letters or digits). The next start takes it when it is the
// newer and whole, and removes it otherwise; nothing is lost or stored twice.
TEST_F(PendingImportTest, AReplacementCutShortByAKillIsTakenUpAtTheNextStart) {
    const QList<HistoryEntry> older = made(1, QStringLiteral("older"), nowSeconds() - 600);
    const QList<HistoryEntry> newest = made(1, QStringLiteral("newest"), nowSeconds() - 300);
    const QList<HistoryEntry> stale = made(1, QStringLiteral("stale"), nowSeconds() - 900);
    const QDateTime earlier = QDateTime::currentDateTimeUtc().addSecs(-120);
    const QDateTime later = earlier.addSecs(60);
    const struct {
        const char* name;
        std::optional<QByteArray> file;
        QDateTime fileTime;
        QByteArray temporary;
        QDateTime temporaryTime;
        QStringList stored;
    } cases[] = {
        {"the newer temporary file holds the newest dictation",
         pendingBytes(older),
         earlier,
         pendingBytes(older + newest),
         later,
         {"newest 0", "older 0"}},
        {"the file had been removed", std::nullopt, {}, pendingBytes(newest), later, {"newest 0"}},
        {"the file is newer than the temporary one",
         pendingBytes(older),
         later,
         pendingBytes(stale),
         earlier,
         {"older 0"}},
        {"the temporary file was cut short while written",
         pendingBytes(older),
         earlier,
         pendingBytes(older + newest).left(40),
         later,
         {"older 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("pending-replaced"));
        prepareRows([](test::RawDatabase&) {});
        const QString temporary = pendingPath() + QStringLiteral(".qR7x2Z");
        const auto place = [](const QString& path, const QByteArray& bytes, const QDateTime& at) {
            test::writeFile(path, bytes);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(at, QFileDevice::FileModificationTime));
        };
        if (c.file)
            place(pendingPath(), *c.file, c.fileTime);
        place(temporary, c.temporary, c.temporaryTime);
        logs.clear();
        openSettled();

        EXPECT_EQ(textsOf(manager->entries()), c.stored);
        EXPECT_FALSE(QFileInfo::exists(temporary));
        EXPECT_FALSE(QFileInfo::exists(pendingPath()));
        EXPECT_TRUE(asideFiles().isEmpty());
        EXPECT_TRUE(errors().isEmpty()) << logs.lines().join('\n').toStdString();
        restart();
        EXPECT_EQ(textsOf(manager->entries()), c.stored) << "stored once";
        manager.reset();
    }
}

// An entry that cannot be read costs itself only: the others are stored, and the file as it was
// stays aside for the user.
TEST_F(PendingImportTest, OneUnreadableEntryCostsOnlyItself) {
    prepareRows([](test::RawDatabase&) {});
    const QList<HistoryEntry> kept = made(2, QStringLiteral("kept"), nowSeconds() - 600);
    const QByteArray bytes =
        pendingBytes(kept, QJsonArray{QJsonObject{{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                                  {"createdAt", 1767225600}},
                                      QStringLiteral("not an entry")});
    test::writeFile(pendingPath(), bytes);
    logs.clear();
    openSettled();

    EXPECT_EQ(textsOf(manager->entries()), (QStringList{"kept 1", "kept 0"}));
    EXPECT_FALSE(QFileInfo::exists(pendingPath()));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    QFile copy(folder + QLatin1Char('/') + aside.front());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);
    const QStringList failures = errors();
    ASSERT_EQ(failures.size(), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(failures[0].contains(pendingPath())) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("2件"))) << failures[0].toStdString();
}
