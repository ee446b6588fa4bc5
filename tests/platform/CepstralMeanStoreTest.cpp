// The store of the decoder's learnt mean: shared in memory, kept in a private file across runs,
// and a file that cannot be used ignored with one log line.
#include "platform/CepstralMeanStore.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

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
        EXPECT_EQ(CepstralMeanStore(path).mean(13), someMean());
    }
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
    store.remember(someMean(1.0f));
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
    EXPECT_EQ(mixed.load(), 0);
    const auto kept = CepstralMeanStore(path).mean(13);
    EXPECT_TRUE(kept == means[0] || kept == means[1]);
}
