// A start after saves that kills cut short: each store of ours takes up the temporary files that
// earlier runs left beside its file. A whole one newer than the file is what the store would have
// held, and becomes the file; one cut short, an older one and a copy that was being kept aside
// are removed. What only looks like ours by its name (a link, the user's own copy, a second name
// of another file, a pipe) stays as it is, neither read nor followed.
#include "common/UserDefaults.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/DictionaryManager.h"
#include "managers/HistoryPendingFile.h"
#include "managers/OllamaClient.h"
#include "managers/ReplacementManager.h"
#include "models/HistoryEntry.h"
#include "platform/CepstralMeanStore.h"
#include "platform/XdgAutostartEntry.h"
#include "postprocessing/StoreTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFifo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace quillory;

namespace {

// What each file holds, oldest first; a store holds one of them or nothing ("").
const QStringList kMarkers = {QStringLiteral("oldest"), QStringLiteral("older"),
                              QStringLiteral("newer"), QStringLiteral("newest")};

QString scratch() {
    return test::TestEnvironment::makeFolder(QStringLiteral("scratch"));
}

struct StoreCase {
    const char* label;
    // The file's folder below a fresh folder of the test, and its name.
    const char* folder;
    const char* fileName;
    // What a save of the store writes holding `marker`, made by the store itself elsewhere.
    std::function<QByteArray(const QString& marker)> saved;
    // Opens the store in `folder` as a start does: the marker it holds, "" for none.
    std::function<QString(const QString& folder)> held;
};

QByteArray meanBytes(float value) {
    QByteArray bytes;
    for (int i = 0; i < 13; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        char raw[4];
        qToLittleEndian(bits, raw);
        bytes.append(raw, 4);
    }
    return bytes;
}

QByteArray desktopEntry() {
    QFile file(QStringLiteral(":/brand/quillory.desktop"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString execOf(const QString& marker) {
    return QStringLiteral("/opt/%1/quillory").arg(marker);
}

std::vector<StoreCase> storeCases() {
    return {
        {"settings", "config", "defaults.json",
         [](const QString& marker) {
             const QString path = scratch() + QStringLiteral("/defaults.json");
             UserDefaults(path).setData(QStringLiteral("marker"), marker.toUtf8());
             return test::readFile(path);
         },
         [](const QString& folder) {
             return QString::fromUtf8(UserDefaults(folder + QStringLiteral("/defaults.json"))
                                          .data(QStringLiteral("marker"))
                                          .value_or(QByteArray()));
         }},
        {"replacement rules", "data", "replacements.json",
         [](const QString& marker) {
             ReplacementManager rules(scratch());
             rules.addRule(marker, QStringLiteral("x"));
             return test::readFile(rules.fileURL());
         },
         [](const QString& folder) {
             const ReplacementManager rules(folder);
             return rules.rules().isEmpty() ? QString() : rules.rules().first().trigger;
         }},
        {"dictionary", "data", "dictionary.json",
         [](const QString& marker) {
             DictionaryManager words(scratch());
             words.addWord(marker);
             return test::readFile(words.fileURL());
         },
         [](const QString& folder) {
             const DictionaryManager words(folder);
             return words.entries().isEmpty() ? QString() : words.entries().first().word;
         }},
        {"custom instructions", "data", "custom_instructions.json",
         [](const QString& marker) {
             OllamaClient client(QStringLiteral("http://127.0.0.1:9"));
             CustomInstructionsManager instructions(scratch(), client);
             instructions.updateInstructions(marker);
             return test::readFile(instructions.fileURL());
         },
         [](const QString& folder) {
             OllamaClient client(QStringLiteral("http://127.0.0.1:9"));
             return CustomInstructionsManager(folder, client).instructions().instructions;
         }},
        {"dictations waiting for the history", "data", "history-pending.json",
         [](const QString& marker) {
             const HistoryPendingFile pending(scratch() + QStringLiteral("/history.db"));
             HistoryEntry entry;
             entry.id = QUuid::createUuid();
             entry.text = marker;
             entry.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
             pending.save({entry});
             return test::readFile(pending.path());
         },
         [](const QString& folder) {
             const auto kept = HistoryPendingFile(folder + QStringLiteral("/history.db")).load();
             return kept.entries.isEmpty() ? QString() : kept.entries.first().text;
         }},
        {"learnt mean", "cache", "pocketsphinx-mean",
         [](const QString& marker) { return meanBytes(float(kMarkers.indexOf(marker) + 1)); },
         [](const QString& folder) {
             CepstralMeanStore store(folder + QStringLiteral("/pocketsphinx-mean"));
             store.takeUpLeftovers();
             const auto mean = store.mean(13);
             return mean ? kMarkers.value(int(mean->front()) - 1) : QString();
         }},
        // Only the entry this program writes is whole: here the one for "newer"'s binary.
        {"autostart entry", "config/autostart", "quillory.desktop",
         [](const QString& marker) {
             return XdgAutostartEntry::entryFor(desktopEntry(), execOf(marker)).value();
         },
         [](const QString& folder) {
             const XdgAutostartEntry entry(QFileInfo(folder).path(),
                                           execOf(QStringLiteral("newer")));
             if (!entry.isEnabled())
                 return QString();
             static const QRegularExpression exec(QStringLiteral("\nExec=/opt/(\\w+)/quillory\n"));
             return exec.match(QString::fromUtf8(test::readFile(entry.path()))).captured(1);
         }},
    };
}

void setModified(const QString& path, const QDateTime& at) {
    struct timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = at.toSecsSinceEpoch();
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Everything in `folder` whose name starts with `fileName`, links and pipes included.
QSet<QString> namesBeside(const QString& folder, const QString& fileName) {
    const QStringList names =
        QDir(folder).entryList({fileName + QLatin1Char('*')}, QDir::AllEntries | QDir::System);
    return QSet<QString>(names.begin(), names.end());
}

enum class Scenario {
    // The file, and beside it: a whole newer temporary file, which is taken, others of ours, which
    // go, and what is not ours, which stays.
    Mixed,
    // Nothing whole is newer than the file: the file stays as it is.
    NothingNewer,
    // No file (the user had removed it): the whole temporary file is the store's.
    NoFile,
};

} // namespace

TEST(StoreLeftovers, AStartTakesUpWhatSavesCutShortLeftBesideEachStore) {
    test::LogCapture logs;
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const StoreCase& c : storeCases()) {
        const QString fileName = QString::fromLatin1(c.fileName);
        // Made once: a save's file holds identifiers and times of its own.
        QHash<QString, QByteArray> made;
        const auto saved = [&](const char* marker) {
            const QString key = QString::fromLatin1(marker);
            if (!made.contains(key))
                made.insert(key, c.saved(key));
            return made.value(key);
        };
        const auto cutShort = [&](const char* marker) {
            const QByteArray whole = saved(marker);
            return whole.left(whole.size() / 2);
        };
        for (const Scenario scenario :
             {Scenario::Mixed, Scenario::NothingNewer, Scenario::NoFile}) {
            const bool mixed = scenario == Scenario::Mixed;
            const char* file = mixed                                ? "older"
                               : scenario == Scenario::NothingNewer ? "newer"
                                                                    : nullptr;
            // Taken up: the whole temporary file newer than the file, or with no file at all.
            const bool taken = scenario != Scenario::NothingNewer;
            SCOPED_TRACE(std::string(c.label) + ", scenario " + std::to_string(int(scenario)));
            const QString root = test::TestEnvironment::makeFolder(QStringLiteral("leftovers"));
            const QString folder = root + QLatin1Char('/') + QLatin1String(c.folder);
            const QString elsewhere =
                test::TestEnvironment::makeFolder(QStringLiteral("elsewhere"));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString base = folder + QLatin1Char('/') + fileName;
            const auto place = [&](const QString& name, const QByteArray& bytes, int minutes) {
                test::writeFile(base + name, bytes);
                setModified(base + name, t0.addSecs(minutes * 60));
            };
            if (file)
                place({}, saved(file), 0);
            place(QStringLiteral(".Ol4d3R"), saved("oldest"), -1);
            place(QStringLiteral(".Cu7sh0"), cutShort("newest"), 2);
            if (taken)
                place(QStringLiteral(".Nw3rAb"), saved("newer"), 1);
            QSet<QString> staying{fileName};

            // What is not ours, and what keepAside was copying.
            QByteArray linkedBytes;
            std::unique_ptr<test::TestFifo> pipe;
            if (mixed) {
                place(QStringLiteral(".unreadable-20260101T000000Z.Ks8pAx"), saved("newest"), 3);
                const QString target = elsewhere + QStringLiteral("/linked");
                linkedBytes = saved("newest");
                test::writeFile(target, linkedBytes);
                setModified(target, t0.addSecs(4 * 60));
                ASSERT_TRUE(QFile::link(target, base + QStringLiteral(".Lnk9Zq")));
                place(QStringLiteral(".backup"), saved("newest"), 5);
                const QString hard = elsewhere + QStringLiteral("/hard");
                test::writeFile(hard, saved("newest"));
                setModified(hard, t0.addSecs(6 * 60));
                ASSERT_EQ(link(QFile::encodeName(hard).constData(),
                               QFile::encodeName(base + QStringLiteral(".Hl4nkZ")).constData()),
                          0);
                pipe = std::make_unique<test::TestFifo>(base + QStringLiteral(".Fif0Xy"));
                ASSERT_TRUE(pipe->created());
                for (const char* name : {".Lnk9Zq", ".backup", ".Hl4nkZ", ".Fif0Xy"})
                    staying << fileName + QLatin1String(name);
            }
            logs.clear();

            QString held;
            const auto start = [&] { held = c.held(folder); };
            if (pipe) {
                EXPECT_TRUE(pipe->returnsUnaided(start)) << "the start waited on a pipe";
            } else {
                start();
            }

            EXPECT_EQ(held, QStringLiteral("newer"));
            EXPECT_EQ(namesBeside(folder, fileName), staying);
            EXPECT_EQ(test::readFile(base), saved("newer"))
                << "the file holds what the store holds";
            if (mixed) {
                EXPECT_TRUE(QFileInfo(base + QStringLiteral(".Lnk9Zq")).isSymLink());
                EXPECT_EQ(test::readFile(elsewhere + QStringLiteral("/linked")), linkedBytes);
            }
            const QStringList lines = logs.lines();
            EXPECT_TRUE(lines.filter(QStringLiteral("中断された保存を完了できません")).isEmpty() &&
                        lines.filter(QStringLiteral("一時ファイルを削除できません")).isEmpty())
                << lines.join('\n').toStdString();
            EXPECT_EQ(lines.filter(QStringLiteral("中断された保存を完了しました")).size(),
                      taken ? 1 : 0)
                << lines.join('\n').toStdString();
            EXPECT_EQ(lines
                          .filter(QStringLiteral("中断された保存の一時ファイルを %1 件削除しました")
                                      .arg(mixed ? 3 : 2))
                          .size(),
                      1)
                << lines.join('\n').toStdString();
        }
    }
}
