// A history.db this user may not read, as a run as root with the user's home leaves it (owned by
// root, mode 0600, in the user's own folder): where the folder allows, it is moved aside like a
// damaged one and a new database takes over; where nothing can be written, the store says why.
//
// The tests run as root, whom no file permission stops, so the part that meets the file runs in a
// child process that has become an ordinary user (nobody) first: the kernel then refuses the open
// for real. (Run as an ordinary user, the tests take the file away from themselves instead.) The
// child uses the database directly, on its one thread; the parent, as root, looks at the files.

#include "HistoryManagerTest.h"

#include "managers/HistoryDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillory;
using quillory::test::HistoryManagerTest;

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

bool runningAsRoot() {
    return geteuid() == 0;
}

// Runs `task` as a user who may not read a file of root's mode 0600: as nobody in a child process
// when running as root, else here. Its answer, or none when the user could not be taken on.
std::optional<QString> asUser(const std::function<QString()>& task) {
    if (!runningAsRoot())
        return task();
    int channel[2];
    if (pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const bool became =
            setgroups(0, nullptr) == 0 && setgid(nogroup) == 0 && setuid(nobody) == 0;
        const QByteArray answer = became ? task().toUtf8() : QByteArray();
        qsizetype written = 0;
        while (written < answer.size()) {
            const ssize_t n = write(channel[1], answer.constData() + written,
                                    static_cast<size_t>(answer.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        _exit(became ? 0 : 1);
    }
    close(channel[1]);
    QByteArray answer;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return QString::fromUtf8(answer);
}

// Opens the history as the store does, stores one dictation and closes; says how it went.
QString openAndStore(const QString& path) {
    HistoryDatabase database(path);
    if (database.open() != HistoryDatabase::OpenOutcome::Open)
        return QStringLiteral("unavailable: ") + database.unavailableReason();
    HistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.text = QStringLiteral("new");
    entry.createdAt = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);
    database.keep(entry);
    const HistoryDatabase::Stored stored = database.storeWaiting();
    database.close();
    return stored.entries.size() == 1 ? QStringLiteral("stored") : QStringLiteral("not stored");
}

uid_t ownerOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_uid;
}

} // namespace

TEST_F(HistoryManagerTest, ADatabaseTheUserMayNotReadIsReplacedWhereTheFolderAllows) {
    for (const bool folderWritable : {true, false}) {
        SCOPED_TRACE(folderWritable ? "the user's own folder" : "a folder the user cannot write");
        // Below a folder of its own that the user may pass through: the test's temporary folders
        // are root's alone.
        QTemporaryDir base(QDir::tempPath() + QStringLiteral("/quillory-unreadable-XXXXXX"));
        ASSERT_TRUE(base.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(base.path()).constData(), 0711), 0);
        folder = base.path() + QStringLiteral("/Quillory");
        prepareRows([&](test::RawDatabase& raw) {
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("root's"),
                       nowSeconds());
        });
        const QByteArray native = QFile::encodeName(dbPath());
        const QByteArray folderNative = QFile::encodeName(folder);
        if (runningAsRoot()) {
            ASSERT_EQ(chmod(native.constData(), 0600), 0);
            if (folderWritable) {
                ASSERT_EQ(chown(folderNative.constData(), nobody, nogroup), 0);
            }
            ASSERT_EQ(chmod(folderNative.constData(), folderWritable ? 0700 : 0755), 0);
        } else {
            ASSERT_EQ(chmod(native.constData(), 0000), 0);
            ASSERT_EQ(chmod(folderNative.constData(), folderWritable ? 0700 : 0500), 0);
        }
        const qint64 size = QFileInfo(dbPath()).size();

        const std::optional<QString> outcome = asUser([&] { return openAndStore(dbPath()); });
        if (!outcome)
            GTEST_SKIP() << "cannot become an ordinary user here";
        chmod(folderNative.constData(), 0700); // the parent's turn to look (and clean up)

        const QString stamp = sched.currentDateTime().toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
        const QString aside = dbPath() + QStringLiteral(".unreadable-") + stamp;
        if (folderWritable) {
            EXPECT_EQ(*outcome, QStringLiteral("stored"));
            ASSERT_TRUE(QFileInfo::exists(aside)) << "kept for the user";
            EXPECT_EQ(QFileInfo(aside).size(), size);
            if (runningAsRoot()) {
                EXPECT_EQ(ownerOf(dbPath()), nobody) << "a new database of the user's own";
            }
            chmod(QFile::encodeName(aside).constData(), 0600);
            chmod(native.constData(), 0600);
            EXPECT_EQ(test::RawDatabase(aside).queryText("SELECT text FROM history"),
                      QStringLiteral("root's"));
            EXPECT_EQ(test::RawDatabase(dbPath()).queryText("SELECT text FROM history"),
                      QStringLiteral("new"));
        } else {
            EXPECT_TRUE(outcome->startsWith(QStringLiteral("unavailable: ") + dbPath()))
                << outcome->toStdString();
            EXPECT_FALSE(QFileInfo::exists(aside));
            EXPECT_EQ(QFileInfo(dbPath()).size(), size) << "left as it was";
        }
    }
}
