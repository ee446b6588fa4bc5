// A history.db whose table has another shape than ours (made by hand or by another version), or
// in a file format this SQLite cannot write: one that cannot take our rows is kept aside whole
// with the user's rows, and the history goes on in a new database; one that can is kept in use as
// it is. (A sound database made read-only by its permissions stays where it is:
// HistoryReadOnlyDatabaseTest.)

#include "HistoryManagerTest.h"

#include "support/LogCapture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::textsOf;

namespace {

const char* const ourColumns = "id TEXT PRIMARY KEY, text TEXT NOT NULL, original_text TEXT, "
                               "audio_duration REAL, audio_path TEXT, app_context TEXT, "
                               "created_at REAL NOT NULL, feedback TEXT";

QString table(const char* extra = "") {
    return QStringLiteral("CREATE TABLE history (%1%2);").arg(ourColumns, extra);
}

const char* const userRow =
    "INSERT INTO history (id, text, created_at) VALUES "
    "('6F9619FF-8B86-D011-B42D-00C04FC964FF', 'the user''s own', 1767225600);";

// Makes SQLite treat the file as one it may read but not write: a write format version it does
// not know, as a later version's file could have.
void makeUnwritable(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(18));
    ASSERT_EQ(file.write(QByteArray(1, '\x03')), 1);
}

} // namespace

TEST_F(HistoryManagerTest, ADatabaseThatCannotTakeOurRowsIsKeptAsideWithTheUsersRows) {
    const struct {
        const char* name;
        QString schema;
        // Counts the user's rows in the database, as they were made.
        const char* countUserRows;
        bool unwritable = false;
    } cases[] = {
        {"a missing column",
         QStringLiteral("CREATE TABLE history (id TEXT PRIMARY KEY, text TEXT NOT NULL, "
                        "original_text TEXT, audio_duration REAL, audio_path TEXT, "
                        "app_context TEXT, created_at REAL NOT NULL);") +
             userRow,
         "SELECT COUNT(*) FROM history"},
        {"a view in place of the table",
         QStringLiteral("CREATE TABLE notes (%1); CREATE VIEW history AS SELECT * FROM notes; "
                        "INSERT INTO notes (id, text, created_at) VALUES ('x', 'mine', 1);")
             .arg(ourColumns),
         "SELECT COUNT(*) FROM notes"},
        {"an extra NOT NULL column without a default",
         table(", device TEXT NOT NULL") +
             "INSERT INTO history (id, text, created_at, device) VALUES ('x', 'mine', 1, 'pc');",
         "SELECT COUNT(*) FROM history WHERE device = 'pc'"},
        {"an insert trigger that rejects rows",
         table() + userRow +
             "CREATE TRIGGER refuse BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'no'); "
             "END;",
         "SELECT COUNT(*) FROM history"},
        {"an insert trigger that rewrites rows",
         table() + userRow +
             "CREATE TRIGGER shout AFTER INSERT ON history BEGIN UPDATE history SET text = "
             "upper(new.text) || '!' WHERE id = new.id; END;",
         "SELECT COUNT(*) FROM history"},
        {"a file format this SQLite cannot write", table() + userRow,
         "SELECT COUNT(*) FROM history", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("shape"));
        test::RawDatabase(dbPath()).exec(c.schema.toUtf8().constData());
        if (c.unwritable)
            makeUnwritable(dbPath());
        test::LogCapture logs;
        openSettled();

        const QStringList errors = logs.messages(QStringLiteral("History"), LogLevel::Error);
        ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
        EXPECT_TRUE(errors[0].contains(dbPath())) << errors[0].toStdString();
        const QString stamp = sched.currentDateTime().toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
        const QString aside = dbPath() + QStringLiteral(".unreadable-") + stamp;
        ASSERT_TRUE(QFileInfo::exists(aside));
        test::RawDatabase kept(aside);
        EXPECT_EQ(kept.queryInt(c.countUserRows), 1);
        EXPECT_EQ(kept.queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_created_at'"),
                  0)
            << "nothing of ours was added";

        manager->addEntry(QStringLiteral("new"));
        restart();
        EXPECT_EQ(textsOf(manager->entries()), QStringList{QStringLiteral("new")});
        EXPECT_EQ(logs.messages(QStringLiteral("History"), LogLevel::Error).size(), 1);
        manager.reset();
    }
}

// Differences that do not touch our rows are the user's business: the database stays in use.
TEST_F(HistoryManagerTest, AHarmlessDifferenceInTheTableIsKept) {
    const struct {
        const char* name;
        QString schema;
        // Shows the difference afterwards: it gives `expected`.
        const char* query;
        std::int64_t expected;
    } cases[] = {
        {"an extra nullable column", table(", device TEXT"),
         "SELECT COUNT(*) FROM pragma_table_info('history') WHERE name = 'device'", 1},
        {"an extra index", table() + "CREATE INDEX by_text ON history(text);",
         "SELECT COUNT(*) FROM sqlite_master WHERE name = 'by_text'", 1},
        // It saw the user's row and ours; the rows the store tries at opening leave no trace.
        {"an insert trigger that leaves our rows alone",
         table() + "CREATE TABLE audit (n INTEGER); CREATE TRIGGER count_rows AFTER INSERT ON "
                   "history BEGIN INSERT INTO audit VALUES (1); END;",
         "SELECT COUNT(*) FROM audit", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("shape-kept"));
        test::RawDatabase(dbPath()).exec((c.schema + userRow).toUtf8().constData());
        test::LogCapture logs;
        openSettled();
        manager->addEntry(QStringLiteral("new"));
        restart();

        EXPECT_EQ(textsOf(manager->entries()),
                  (QStringList{QStringLiteral("new"), QStringLiteral("the user's own")}));
        EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Error).isEmpty())
            << logs.lines().join('\n').toStdString();
        EXPECT_EQ(test::RawDatabase(dbPath()).queryInt(c.query), c.expected);
        manager.reset();
    }
}
