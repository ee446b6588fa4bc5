// Deleting and rating single entries.

#include "HistoryManagerTest.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::textsOf;

TEST_F(HistoryManagerTest, DeleteRemovesRowAndLoadedEntry) {
    test::LogCapture logs;
    openSettled();
    manager->addEntry(QStringLiteral("one"));
    manager->addEntry(QStringLiteral("two"));
    settle();
    // entries() lists newest first: [0] is "two" and [1] is "one", which the remaining list
    // {"two"} after the delete confirms.
    const QUuid one = manager->entries()[1].id;
    manager->deleteEntry(one);
    settle();
    EXPECT_EQ(textsOf(manager->entries()), (QStringList{"two"}));
    EXPECT_EQ(manager->totalCount(), 1);
    // The Info message in category "History" must end with the id in uuidText form, the same
    // upper-case text that HistoryEntryTest checks.
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("履歴エントリを削除しました: ") +
                                  HistoryEntry::uuidText(one)));

    // An id that is not in the database deletes nothing and says so, also when the same entry
    // is deleted twice; the count stays that of the table.
    logs.clear();
    // Neither a fresh random id nor a second delete of "one" matches a row, so neither may log at
    // Info, and totalCount stays at 1.
    manager->deleteEntry(QUuid::createUuid());
    manager->deleteEntry(one);
    settle();
    EXPECT_EQ(manager->totalCount(), 1);
    EXPECT_EQ(manager->entries().size(), 1);
    // On failure, every captured log line is printed to show what was logged instead.
    EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Info).isEmpty())
        << logs.lines().join('\n').toStdString();
    // After restart() the list must still be just "two", so the delete reached the database and
    // not only the list held in memory.
    restart();
    EXPECT_EQ(textsOf(manager->entries()), (QStringList{"two"}));
}

// One loaded entry goes from Positive to Negative to cleared. After each step the feedback column
// must hold the lower-case raw value, or NULL when cleared, and the loaded copy must carry the
// same value.
TEST_F(HistoryManagerTest, FeedbackIsStoredAndFollowedByTheLoadedCopy) {
    // Sixty rows stamped 1000 seconds in the past are written before the manager opens.
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(60, nowSeconds() - 1000); });
    test::LogCapture logs;
    openSettled();
    const HistoryEntry loaded = manager->entries()[0];
    // A second connection reads the column straight from the file, so the check does not depend on
    // the manager's own reads.
    test::RawDatabase raw(dbPath());
    const char* query = "SELECT feedback FROM history WHERE id = ?";
    const struct {
        std::optional<HistoryEntry::Feedback> feedback;
        std::optional<QString> stored;
    } steps[] = {
        {HistoryEntry::Feedback::Positive, QStringLiteral("positive")},
        {HistoryEntry::Feedback::Negative, QStringLiteral("negative")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& step : steps) {
        manager->updateFeedback(loaded.id, step.feedback);
        settle();
        // queryText yields nullopt for a NULL column, which is what the cleared step expects.
        EXPECT_EQ(raw.queryText(query, loaded.idText()), step.stored);
        EXPECT_EQ(manager->entries()[0].feedback, step.feedback);
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Debug,
                              QStringLiteral("フィードバックを更新しました: ") + loaded.idText()));

    // An entry that is not loaded: only the row changes.
    const QString unloadedId = *raw.queryText("SELECT id FROM history WHERE text = 'row 0'");
    // The whole loaded list is compared before and after, so rating a row outside it must leave
    // every loaded entry unchanged.
    const auto before = manager->entries();
    manager->updateFeedback(*HistoryEntry::uuidFromText(unloadedId),
                            HistoryEntry::Feedback::Positive);
    settle();
    EXPECT_EQ(raw.queryText(query, unloadedId), QStringLiteral("positive"));
    EXPECT_EQ(manager->entries(), before);
}

// Loaded entries whose rows are gone (removed by another program): deleting or rating one stores
// nothing, so neither claims to have; the entry leaves the loaded list and the total follows the
// table.
TEST_F(HistoryManagerTest, DeletingOrRatingAnEntryWhoseRowIsGoneClaimsNothing) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(3, nowSeconds() - 100); });
    openSettled();
    const HistoryEntry rated = manager->entries()[0];
    const HistoryEntry deleted = manager->entries()[1];
    // A separate connection deletes every row but 'row 0', so both chosen entries lose their rows
    // while they are still loaded.
    test::RawDatabase(dbPath()).exec("DELETE FROM history WHERE text != 'row 0'");
    test::LogCapture logs;
    manager->updateFeedback(rated.id, HistoryEntry::Feedback::Positive);
    manager->deleteEntry(deleted.id);
    settle();

    // Both stale entries leave the loaded list and the total is taken from the table, 1.
    EXPECT_EQ(textsOf(manager->entries()), QStringList{QStringLiteral("row 0")});
    EXPECT_EQ(manager->totalCount(), 1);
    // Neither success message may appear, because nothing was stored.
    EXPECT_FALSE(logs.contains(QStringLiteral("History"), LogLevel::Debug,
                               QStringLiteral("フィードバックを更新しました: ") + rated.idText()));
    EXPECT_FALSE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                               QStringLiteral("履歴エントリを削除しました: ") + deleted.idText()));
    // Exactly one Error message is expected, and it names the rated id. The delete of a missing
    // row adds no error, so it shows only in the list and the count.
    const QStringList errors = logs.messages(QStringLiteral("History"), LogLevel::Error);
    ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(rated.idText())) << errors[0].toStdString();
}
