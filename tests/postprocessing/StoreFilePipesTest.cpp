// Every file of ours that is read at start with a named pipe at its name (or a link to one): the
// store reads nothing from it without waiting for a writer, says why, moves the name aside like
// any file it cannot read and goes on with what it has without the file.
#include "common/UserDefaults.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/DictionaryManager.h"
#include "managers/HistoryPendingFile.h"
#include "managers/OllamaClient.h"
#include "managers/ReplacementManager.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFifo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

using namespace quillory;

namespace {

struct ReaderCase {
    const char* label;
    const char* fileName;
    // Reads the file as the program's start does; true when the store holds nothing from it.
    std::function<bool(const QString& folder)> read;
};

std::vector<ReaderCase> readerCases() {
    return {
        {"settings", "defaults.json",
         [](const QString& folder) {
             const UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
             return !defaults.data(QStringLiteral("quillory.settings"));
         }},
        {"replacement rules", "replacements.json",
         [](const QString& folder) { return ReplacementManager(folder).rules().isEmpty(); }},
        {"dictionary", "dictionary.json",
         [](const QString& folder) { return DictionaryManager(folder).entries().isEmpty(); }},
        {"custom instructions", "custom_instructions.json",
         [](const QString& folder) {
             OllamaClient client(QStringLiteral("http://127.0.0.1:9"));
             return CustomInstructionsManager(folder, client).instructions().instructions.isEmpty();
         }},
        {"dictations waiting for the history", "history-pending.json",
         [](const QString& folder) {
             return HistoryPendingFile(folder + QStringLiteral("/history.db"))
                 .load()
                 .entries.isEmpty();
         }},
    };
}

bool isPipe(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

TEST(StoreFilePipes, APipeAtAFileReadAtStartIsSetAsideWithoutWaiting) {
    test::LogCapture logs;
    for (const ReaderCase& c : readerCases()) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (linked ? ", a link to a pipe" : ", a pipe"));
            const QString folder = test::TestEnvironment::makeFolder(QStringLiteral("ours"));
            const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("elsewhere"));
            const QString path = folder + QLatin1Char('/') + QLatin1String(c.fileName);
            const test::TestFifo fifo(linked ? outside + QStringLiteral("/pipe") : path);
            ASSERT_TRUE(fifo.created());
            const QString& pipe = fifo.path();
            if (linked) {
                ASSERT_TRUE(QFile::link(pipe, path));
            }
            logs.clear();

            test::ReleaseLater release(fifo);
            EXPECT_TRUE(c.read(folder));
            EXPECT_FALSE(release.finished()) << "the read waited for a writer";

            EXPECT_EQ(logs.lines().filter(QStringLiteral("通常のファイルではありません")).size(), 1)
                << logs.lines().join('\n').toStdString();
            EXPECT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                << "the name is free for the next save";
            EXPECT_EQ(QDir(folder)
                          .entryList({QLatin1String(c.fileName) + ".unreadable-*"},
                                     QDir::AllEntries | QDir::System)
                          .size(),
                      1);
            if (linked) {
                EXPECT_TRUE(isPipe(pipe)) << "what the link names is left alone";
            }
        }
    }
}
