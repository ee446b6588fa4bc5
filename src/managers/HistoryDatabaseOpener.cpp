#include "managers/HistoryDatabaseOpener.h"

#include "common/Logger.h"
#include "common/PrivateFile.h"
#include "managers/HistoryDatabase.h"
#include "managers/HistoryDatabaseLockWait.h"
#include "managers/HistoryDatabaseShape.h"
#include "managers/HistoryStatement.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

namespace {

// Reads every page and checks that each index holds exactly the rows of its table; stops at the
// first fault. The quicker quick_check leaves out the index comparison, and so passes a page
// whose entries were overwritten in place (rows then missing from an index cannot be deleted).
const char* const integrityCheckSql = "PRAGMA integrity_check(1);";

// The instructions of SQLite's virtual machine the check may run. It runs about 24 a row
// (comparing each index entry with its row), some 240,000 for a history at its 10,000-row limit:
// four times that checks every history the limit allows whole, and stops the comparisons of a
// far larger file, placed here by hand, before they hold the history's queue long. Counted, not
// timed, so that whether damage is found never depends on how busy the machine is. (The walk over
// the pages that comes first runs inside one instruction; it grows with the file's pages, as does
// reading them.)
constexpr int checkInstructions = 960000;
constexpr int checkInstructionsPerCall = 1000;

} // namespace

HistoryDatabaseOpener::Opened HistoryDatabaseOpener::open(const QString& path,
                                                          HistoryDatabaseLockWait& lockWait) {
    return HistoryDatabaseOpener(path, lockWait).run();
}

HistoryDatabaseOpener::HistoryDatabaseOpener(QString path, HistoryDatabaseLockWait& lockWait)
    : path_(std::move(path))
    , lockWait_(lockWait) {}

HistoryDatabaseOpener::Opened HistoryDatabaseOpener::run() {
    // What lies at the path is looked at before SQLite sees it: SQLite takes an empty file for a
    // new database and discards the journal of a file that is plainly no database.
    std::optional<QString> problem = unusableFileReason();
    // Damage, as opposed to a file of another kind or shape: its readable rows are ours to keep.
    bool damaged = false;
    int result = SQLITE_OK;
    std::optional<QString> readOnly;
    if (!problem) {
        result = openConnection();
        if (result == SQLITE_NOTADB || result == SQLITE_CORRUPT)
            problem = HistoryDatabase::failureReason(db_, result);
        else if (result == SQLITE_OK)
            problem = damageFound(result);
        damaged = problem.has_value();
        if (!problem && result == SQLITE_OK)
            problem = unfitShape(result, readOnly);
    }
    if (readOnly) {
        // The user's rows are sound and stay where they are, shown but not added to: moving the
        // file aside would hide them, and a read-only folder would not let it go anyway.
        if (rowsReadable()) {
            Logger::history().error(
                QStringLiteral(
                    "履歴データベースに書き込めないため、読み取り専用で開きます: %s (%s)"),
                path_, *readOnly);
            sqlite3* const db = db_;
            db_ = nullptr;
            return {Opened::Outcome::ReadOnly, db,
                    QStringLiteral("%1 に書き込めないため、新しい履歴を保存できません（%2）。"
                                   "書き込めるようにすると、次の起動から保存します")
                        .arg(path_, *readOnly)};
        }
        problem = QStringLiteral("履歴を保存できません: ") + *readOnly;
    }
    QString asidePath;
    bool movedAside = false;
    if (problem) {
        // Keeping an unusable database would drop every later dictation; keep it for the user
        // instead and start a new history beside it.
        Logger::history().error(
            QStringLiteral("履歴データベースを使えないため退避し、新しく作成します: %s (%s)"),
            path_, *problem);
        closeConnection();
        movedAside = moveAside(asidePath);
        // Never write new dictations into what could not be kept aside.
        result = movedAside ? openConnection() : SQLITE_CANTOPEN;
    }
    if (result == SQLITE_OK)
        result = createTable();
    if (HistoryDatabaseLockWait::isBusy(result)) {
        // Nothing was changed; the caller tries again later.
        Logger::history().debug(
            QStringLiteral("履歴データベースを開く途中でロックを待ちきれませんでした: %s"), path_);
        closeConnection();
        return {Opened::Outcome::Locked, nullptr, {}};
    }
    if (result == SQLITE_OK) {
        Logger::history().info(QStringLiteral("履歴データベースを開きました: %s"), path_);
        sqlite3* const db = db_;
        db_ = nullptr;
        return {Opened::Outcome::Open, db, {}, damaged ? asidePath : QString()};
    }
    // Logged once here; later requests find no connection and are dropped without a line each.
    const QString failure = HistoryDatabase::failureReason(db_, result);
    Logger::history().error(QStringLiteral("履歴データベースを開けませんでした: %s (%s)"), path_,
                            failure);
    closeConnection();
    // For the history page, which says why nothing is kept.
    const QString reason =
        problem && !movedAside
            ? QStringLiteral(
                  "%1 を使えず、フォルダに書き込めないため新しく作ることもできません（%2）")
                  .arg(path_, *problem)
            : QStringLiteral("%1 を開けません（%2）").arg(path_, failure);
    return {Opened::Outcome::Unavailable, nullptr, reason};
}

bool HistoryDatabaseOpener::moveAside(QString& asidePath) {
    bool movedAside = true;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString path = path_ + QLatin1String(suffix);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        const std::optional<QString> moved = PrivateFile::moveAside(path, Logger::history());
        if (!moved)
            movedAside = false;
        else if (*suffix == '\0')
            asidePath = *moved;
    }
    return movedAside;
}

std::optional<QString> HistoryDatabaseOpener::unusableFileReason() const {
    const QByteArray native = QFile::encodeName(path_);
    struct stat info {};
    if (lstat(native.constData(), &info) != 0)
        return std::nullopt; // nothing there: a new database
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("データベースの場所にフォルダがあります");
    // SQLite would follow it: writing the history into whatever file it names, or creating one
    // at a dangling link's target. The link itself is kept aside; what it names stays untouched.
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("シンボリックリンクです");
    // The database this program creates holds its table from the first start on, so an empty
    // file is not one of ours: most likely a database emptied by a full disk or another program.
    if (S_ISREG(info.st_mode) && info.st_size == 0)
        return QStringLiteral("ファイルが空です");
    // Non-blocking: a pipe placed there must not hold the queue.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A file this user may not read (left by a run as another user, such as root with the
        // user's home) can never serve the history; another failure (too many open files) is
        // SQLite's to report.
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return QStringLiteral("読み取りが許可されていません: ") +
                   QString::fromLocal8Bit(std::strerror(error));
        return std::nullopt;
    }
    char header[16];
    const ssize_t read = ::read(fd, header, sizeof header);
    ::close(fd);
    if (read > 0 &&
        QByteArray(header, static_cast<qsizetype>(read)) != QByteArray("SQLite format 3\0", 16))
        return QStringLiteral("SQLiteデータベースではありません");
    return std::nullopt;
}

std::optional<QString> HistoryDatabaseOpener::damageFound(int& result) {
    // Damaged pages in the middle of the file pass the header and the schema, then fail every
    // count, insert or page that touches them. SQLite's integrity check reads each page once and
    // each index against its table: a few tens of milliseconds of processor time for a history at
    // its 10,000-row limit (about 7 MB; see history_benchmark). A budget of work keeps a far
    // larger file, placed here by hand, from holding the history's queue much longer.
    int calls = 0;
    sqlite3_progress_handler(
        db_, checkInstructionsPerCall,
        [](void* count) -> int {
            return ++*static_cast<int*>(count) > checkInstructions / checkInstructionsPerCall;
        },
        &calls);
    std::optional<QString> damage;
    {
        HistoryStatement check(db_, integrityCheckSql);
        const int stepped = check ? check.step() : sqlite3_errcode(db_);
        if (stepped == SQLITE_ROW) {
            const auto verdict = check.columnText(0);
            if (verdict != QStringLiteral("ok"))
                damage = verdict.value_or(QStringLiteral("不明な損傷"))
                             .replace(QLatin1Char('\n'), QLatin1Char(' '));
        } else if (stepped == SQLITE_CORRUPT || stepped == SQLITE_NOTADB) {
            damage = HistoryDatabase::failureReason(db_, stepped);
        } else if (HistoryDatabaseLockWait::isBusy(stepped)) {
            result = stepped;
        } else if (stepped == SQLITE_INTERRUPT) {
            Logger::history().info(
                QStringLiteral("履歴データベースが大きいため、点検を途中で打ち切りました: %s"),
                path_);
        } else {
            // Not damage (a read error, no memory): the database stays in use.
            Logger::history().error(QStringLiteral("履歴データベースを点検できません: %s (%s)"),
                                    path_, HistoryDatabase::failureReason(db_, stepped));
        }
    }
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return damage;
}

std::optional<QString> HistoryDatabaseOpener::unfitShape(int& result,
                                                         std::optional<QString>& readOnly) {
    const HistoryDatabaseShape::Verdict verdict = HistoryDatabaseShape::check(db_);
    switch (verdict.kind) {
    case HistoryDatabaseShape::Verdict::Kind::Fits:
        return std::nullopt;
    case HistoryDatabaseShape::Verdict::Kind::ReadOnly:
        // Made read-only by the user or the system (the file, its folder, the file system): the
        // rows are the user's, kept in place. A file format this SQLite cannot write is a file
        // of another kind, kept aside like one.
        if ((verdict.result & 0xffff) != SQLITE_READONLY_DIRECTORY && !writesRefused())
            return QStringLiteral("履歴を保存できません: ") + verdict.reason;
        readOnly = verdict.reason;
        return std::nullopt;
    case HistoryDatabaseShape::Verdict::Kind::Unfit:
        return QStringLiteral("履歴を保存できません: ") + verdict.reason;
    case HistoryDatabaseShape::Verdict::Kind::Locked:
        result = SQLITE_BUSY;
        return std::nullopt;
    case HistoryDatabaseShape::Verdict::Kind::Unknown:
        // Not the shape (a full disk, a read error): the database stays in use.
        Logger::history().error(QStringLiteral("履歴データベースを確かめられません: %s (%s)"),
                                path_, verdict.reason);
        return std::nullopt;
    }
    return std::nullopt;
}

bool HistoryDatabaseOpener::writesRefused() const {
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EACCES || errno == EPERM || errno == EROFS;
}

bool HistoryDatabaseOpener::rowsReadable() const {
    // The columns every page and search reads; reading none of them reads no page.
    HistoryStatement read(db_, "SELECT id, text, original_text, audio_duration, audio_path, "
                               "app_context, created_at, feedback FROM history LIMIT 0;");
    return read && read.step() == SQLITE_DONE;
}

int HistoryDatabaseOpener::createTable() {
    QString error;
    const int result = HistoryDatabaseShape::create(db_, error);
    if (result == SQLITE_OK)
        Logger::history().debug(QStringLiteral("履歴テーブルを確認しました"));
    else if (!HistoryDatabaseLockWait::isBusy(result) && !error.isEmpty())
        Logger::history().error(QStringLiteral("テーブル作成エラー: %s"), error);
    // Only a lock stops the opening here; any other failure shows in each later statement.
    return HistoryDatabaseLockWait::isBusy(result) ? result : SQLITE_OK;
}

int HistoryDatabaseOpener::openConnection() {
    // SQLite gives its journal files the database file's permissions.
    PrivateFile::prepareFile(path_);
    // A link placed there after the look above is refused rather than followed.
    const int result =
        sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result != SQLITE_OK)
        return result;
    lockWait_.install(db_);
    // Opening reads nothing; the first statement tells whether the file is a database, and
    // whether another program holds it locked (then nothing more is tried now).
    const int read =
        sqlite3_exec(db_, "SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (read != SQLITE_OK)
        return read;
    // A search reads every row. SQLite's default page cache (2 MB) is smaller than the table at
    // its retention bound, so each search fetched most pages from the file again; with room for
    // the whole table the pages stay in memory between searches. Grows only as pages are read.
    sqlite3_exec(db_, "PRAGMA cache_size = -16384;", nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

void HistoryDatabaseOpener::closeConnection() {
    sqlite3_close(db_);
    db_ = nullptr;
}

} // namespace quillory
