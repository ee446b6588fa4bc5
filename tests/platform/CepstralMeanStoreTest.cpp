// The store of the decoder's learnt mean: shared in memory, kept in a private file across runs,
// and a file that cannot be used ignored with one log line.
#include "platform/CepstralMeanStore.h"
#include "support/HeldWrites.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/TestFifo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <thread>

using namespace quillory;

namespace {

const QString kRecognition = QStringLiteral("Recognition");

std::vector<float> someMean(float shift = 0.0f) {
    std::vector<float> mean;
    for (int i = 0; i < 13; ++i)
        mean.push_back(static_cast<float>(i) * 1.5f - 4.0f + shift);
    mean[0] = 55.25f + shift;
    return mean;
}

QByteArray littleEndian(const std::vector<float>& values) {
    QByteArray bytes;
    for (const float v : values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        char raw[4];
        qToLittleEndian(bits, raw);
        bytes.append(raw, 4);
    }
    return bytes;
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString freshPath() {
    return test::TestEnvironment::makeFolder(QStringLiteral("means")) + QStringLiteral("/mean");
}

bool isRegularFile(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

TEST(CepstralMeanStore, KeepsTheLatestMeanForTheNextRunInAPrivateFile) {
    const QString path =
        test::TestEnvironment::makeFolder(QStringLiteral("means")) + QStringLiteral("/a/b/mean");
    CepstralMeanStore store(path);
    EXPECT_FALSE(store.mean(13));
    store.remember(someMean());
    store.remember(someMean(1.0f));
    EXPECT_EQ(store.mean(13), someMean(1.0f));
    EXPECT_FALSE(store.mean(12)); // a model of another shape starts from its own values
    store.waitForWrites();

    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    CepstralMeanStore nextRun(path);
    EXPECT_EQ(nextRun.mean(13), someMean(1.0f));

    // A decoder's mean gone wrong is never handed on, nor written.
    std::vector<float> broken = someMean(2.0f);
    broken[3] = std::numeric_limits<float>::quiet_NaN();
    store.remember(broken);
    EXPECT_EQ(store.mean(13), someMean(1.0f));
    store.waitForWrites();
    EXPECT_EQ(CepstralMeanStore(path).mean(13), someMean(1.0f));
}

TEST(CepstralMeanStore, WithoutAPathKeepsTheMeanInMemoryOnly) {
    test::LogCapture logs;
    CepstralMeanStore store{QString()};
    EXPECT_FALSE(store.mean(13));
    store.remember(someMean());
    EXPECT_EQ(store.mean(13), someMean());
    EXPECT_TRUE(logs.messages(kRecognition).isEmpty());
}

// A missing file is a first run; anything else unusable is reported. Either way the model's start
// values serve, the line comes once, and the next mean learnt replaces the file.
TEST(CepstralMeanStore, AnUnusableFileIsIgnoredAndSaidOnce) {
    std::vector<float> withNaN = someMean();
    withNaN[5] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> withInfinity = someMean();
    withInfinity[0] = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes; // nothing: no file
        LogLevel level;
    };
    const Case cases[] = {
        {"missing", std::nullopt, LogLevel::Info},
        {"empty", QByteArray(), LogLevel::Error},
        {"short", littleEndian(someMean()).left(7), LogLevel::Error},
        {"a value too many", littleEndian(someMean()) + littleEndian({1.0f}), LogLevel::Error},
        {"not a number", littleEndian(withNaN), LogLevel::Error},
        {"infinite", littleEndian(withInfinity), LogLevel::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshPath();
        if (c.bytes)
            write(path, *c.bytes);
        test::LogCapture logs;
        CepstralMeanStore store(path);
        EXPECT_FALSE(store.mean(13));
        EXPECT_FALSE(store.mean(13));
        const QStringList lines = logs.messages(kRecognition);
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(logs.messages(kRecognition, c.level), lines);
        if (c.level == LogLevel::Error) {
            EXPECT_TRUE(lines[0].contains(path)) << lines[0].toStdString();
        }

        store.remember(someMean());
        store.waitForWrites();
        EXPECT_EQ(CepstralMeanStore(path).mean(13), someMean());
    }
}

// The file is a cache: a link in its place is not followed, to a file elsewhere or to nowhere, and
// a pipe (or a link to one) does not hold the reader, which would be the decoder's worker. Each
// is said once, naming the file, and the next mean learnt replaces it with a file of our own;
// what a link pointed at stays as it was, and no file appears at a dangling link's target.
TEST(CepstralMeanStore, ALinkOrAPipeInPlaceOfTheFileIsNeitherFollowedNorWaitedFor) {
    enum class Planted { LinkToAMean, DanglingLink, Pipe, LinkToAPipe };
    struct Case {
        const char* name;
        Planted planted;
    };
    const Case cases[] = {{"a link to a mean elsewhere", Planted::LinkToAMean},
                          {"a dangling link", Planted::DanglingLink},
                          {"a pipe", Planted::Pipe},
                          {"a link to a pipe", Planted::LinkToAPipe}};
    const QByteArray usersFile = littleEndian(someMean(3.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshPath();
        const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("elsewhere"));
        const QString target = outside + QStringLiteral("/target");
        test::TestFifo pipe(c.planted == Planted::Pipe ? path : outside + QStringLiteral("/pipe"));
        ASSERT_TRUE(pipe.created());
        if (c.planted == Planted::LinkToAMean)
            write(target, usersFile);
        if (c.planted != Planted::Pipe) {
            const QString linked = c.planted == Planted::LinkToAPipe ? pipe.path() : target;
            ASSERT_TRUE(QFile::link(linked, path));
        }

        test::LogCapture logs;
        CepstralMeanStore store(path);
        std::optional<std::vector<float>> found;
        EXPECT_TRUE(pipe.returnsUnaided([&] { found = store.mean(13); }));
        EXPECT_FALSE(found);
        EXPECT_FALSE(store.mean(13));
        // One line, an error that names the file.
        const QStringList lines = logs.messages(kRecognition);
        EXPECT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(logs.messages(kRecognition, LogLevel::Error).filter(path), lines);

        store.remember(someMean());
        store.waitForWrites();
        EXPECT_TRUE(isRegularFile(path));
        EXPECT_EQ(QFileInfo(path).size(), 13 * 4);
        EXPECT_EQ(CepstralMeanStore(path).mean(13), someMean());
        if (c.planted == Planted::LinkToAMean) {
            QFile kept(target);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), usersFile);
        } else {
            EXPECT_FALSE(QFileInfo::exists(target));
        }
        if (c.planted == Planted::LinkToAPipe) {
            EXPECT_TRUE(pipe.stillThere());
        }
        // Nothing written beside a link's target either.
        QStringList expected;
        if (c.planted != Planted::Pipe)
            expected << QStringLiteral("pipe");
        if (c.planted == Planted::LinkToAMean)
            expected << QStringLiteral("target");
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                          QDir::Name),
                  expected);
    }
}

// The file is written on the store's own thread: a disk that takes its time holds up neither the
// recogniser handing in a mean nor one asking for it, and only the latest of the means that came
// meanwhile is written after it.
TEST(CepstralMeanStore, ASlowDiskHoldsUpNoCaller) {
    const QString path = freshPath();
    test::HeldWrites disk;
    CepstralMeanStore store(path);
    store.remember(someMean(1.0f));
    ASSERT_TRUE(disk.waitUntilHolding()) << "the write was made before remember() returned";
    EXPECT_EQ(store.mean(13), someMean(1.0f));
    store.remember(someMean(2.0f));
    store.remember(someMean(3.0f));
    EXPECT_EQ(store.mean(13), someMean(3.0f));

    disk.release();
    store.waitForWrites();
    EXPECT_EQ(disk.arrived(), 2);
    EXPECT_EQ(CepstralMeanStore(path).mean(13), someMean(3.0f));
}

// A folder in the file's place can be neither read nor replaced: both are said once, and the mean
// learnt still serves the recognisers of this run.
TEST(CepstralMeanStore, AFileThatCannotBeWrittenIsReportedOnce) {
    const QString path = freshPath();
    ASSERT_TRUE(QDir().mkpath(path));
    test::LogCapture logs;
    CepstralMeanStore store(path);
    EXPECT_FALSE(store.mean(13));
    store.remember(someMean());
    store.waitForWrites();
    store.remember(someMean(1.0f));
    store.waitForWrites();
    EXPECT_EQ(store.mean(13), someMean(1.0f));
    const QStringList errors = logs.messages(kRecognition, LogLevel::Error);
    ASSERT_EQ(errors.size(), 2) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].contains(path));
    EXPECT_TRUE(errors[1].contains(path));
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// Recognisers of the process hand their means in and take them out on their own workers; each
// read is one whole mean that was handed in.
TEST(CepstralMeanStore, ServesSeveralThreadsAtOnce) {
    const QString path = freshPath();
    CepstralMeanStore store(path);
    const std::vector<float> means[] = {someMean(1.0f), someMean(2.0f)};
    std::atomic<int> mixed{0};
    std::vector<std::thread> workers;
    for (const auto& mine : means) {
        workers.emplace_back([&store, &means, &mixed, mine] {
            for (int i = 0; i < 50; ++i) {
                store.remember(mine);
                const auto seen = store.mean(13);
                if (!seen || (*seen != means[0] && *seen != means[1]))
                    ++mixed;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    store.waitForWrites();
    EXPECT_EQ(mixed.load(), 0);
    const auto kept = CepstralMeanStore(path).mean(13);
    EXPECT_TRUE(kept == means[0] || kept == means[1]);
}
