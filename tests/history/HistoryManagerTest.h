#pragma once

// The fixture the history store's tests share: a store over a folder of its own on a virtual
// clock, reopened at will, with helpers to settle its work and to arrange rows beforehand.

#include "HistoryTestSupport.h"

#include "managers/HistoryManager.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace quillory::test {

inline QStringList textsOf(const QList<HistoryEntry>& entries) {
    QStringList texts;
    for (const auto& entry : entries)
        texts << entry.text;
    return texts;
}

inline void writeFile(const QString& path, const QByteArray& contents = "audio") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

class HistoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override { sched.setCurrentDateTime(localTime(2026, 1, 15, 12, 0)); }

    HistoryManager& open() {
        manager = std::make_unique<HistoryManager>(folder);
        return *manager;
    }
    HistoryManager& openSettled() {
        open();
        settle();
        return *manager;
    }
    // Lets queued work finish and applies its main-thread results.
    void settle() {
        manager->waitUntilIdle();
        sched.runPending();
    }
    void restart() {
        manager.reset();
        openSettled();
    }
    QString dbPath() const { return folder + QStringLiteral("/history.db"); }
    QString audioPath() const { return folder + QStringLiteral("/audio_history"); }
    double nowSeconds() const { return HistoryEntry::secondsSince1970(sched.currentDateTime()); }

    QList<HistoryEntry> search(const QString& query) {
        std::optional<QList<HistoryEntry>> result;
        int calls = 0;
        manager->search(query, [&](QList<HistoryEntry> found) {
            ++calls;
            result = std::move(found);
        });
        EXPECT_TRUE(sched.runUntil([&] { return result.has_value(); }));
        EXPECT_EQ(calls, 1);
        return result.value_or(QList<HistoryEntry>());
    }

    // Makes the table with rows arranged outside the program, before the store opens it.
    void prepareRows(const std::function<void(test::RawDatabase&)>& arrange) {
        openSettled();
        manager.reset();
        test::RawDatabase raw(dbPath());
        arrange(raw);
    }

    test::ScopedTimeZone zone{"Asia/Tokyo"};
    test::VirtualScheduler sched;
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("history"));
    std::unique_ptr<HistoryManager> manager;
};

} // namespace quillory::test
