#pragma once

// A history page over a real store in a temporary folder, on the virtual clock, with a clipboard
// that can be told to fail and a port that counts the searches and the changes.

#include "common/UserDefaults.h"
#include "history/HistoryTestSupport.h"
#include "managers/HistoryManager.h"
#include "models/SettingsManager.h"
#include "platform/Pasteboard.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "views/HistoryListModel.h"
#include "views/HistoryPageViewModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace quillory::test {

class FakePasteboard : public Pasteboard {
public:
    bool setString(const QString& text) override {
        if (fails)
            return false;
        contents = text;
        return true;
    }
    bool fails = false;
    QString contents;
};

// Forwards to the real store and remembers the queries handed to it.
class CountingPort : public HistoryPagePort {
public:
    explicit CountingPort(HistoryPagePort& inner)
        : inner_(inner) {
        connect(&inner, &HistoryPagePort::entriesChanged, this, &HistoryPagePort::entriesChanged);
        connect(&inner, &HistoryPagePort::isLoadingChanged, this,
                &HistoryPagePort::isLoadingChanged);
        connect(&inner, &HistoryPagePort::totalCountChanged, this,
                &HistoryPagePort::totalCountChanged);
        connect(&inner, &HistoryPagePort::unavailableReasonChanged, this,
                &HistoryPagePort::unavailableReasonChanged);
        connect(&inner, &HistoryPagePort::isReadOnlyChanged, this,
                &HistoryPagePort::isReadOnlyChanged);
    }
    const QList<HistoryEntry>& entries() const override { return inner_.entries(); }
    bool isLoading() const override { return inner_.isLoading(); }
    std::int64_t totalCount() const override { return inner_.totalCount(); }
    QString unavailableReason() const override { return inner_.unavailableReason(); }
    bool isReadOnly() const override { return inner_.isReadOnly(); }
    void loadEntries(int limit, int offset) override {
        loads.append({limit, offset});
        inner_.loadEntries(limit, offset);
    }
    void search(const QString& query, std::function<void(QList<HistoryEntry>)> done) override {
        searches.append(query);
        if (!holdAnswers) {
            inner_.search(query, std::move(done));
            return;
        }
        inner_.search(query, [this, done = std::move(done)](QList<HistoryEntry> found) {
            heldAnswers.append([done, found] { done(found); });
        });
    }
    // Hands the held search answers to the page, oldest first.
    void releaseAnswers() {
        const auto answers = std::exchange(heldAnswers, {});
        for (const auto& answer : answers)
            answer();
    }
    void deleteEntry(const QUuid& id) override {
        changes.append(QStringLiteral("delete"));
        inner_.deleteEntry(id);
    }
    void clearAll() override {
        changes.append(QStringLiteral("clear"));
        inner_.clearAll();
    }
    void updateFeedback(const QUuid& id, std::optional<HistoryEntry::Feedback> f) override {
        changes.append(QStringLiteral("feedback"));
        inner_.updateFeedback(id, f);
    }

    QStringList searches;
    // The changes asked of the store, in order: "delete", "clear", "feedback".
    QStringList changes;
    QList<QPair<int, int>> loads;
    // Keeps search answers back until releaseAnswers(), so a test decides when they arrive.
    bool holdAnswers = false;
    QList<std::function<void()>> heldAnswers;

private:
    HistoryPagePort& inner_;
};

class HistoryPageFixture : public ::testing::Test {
protected:
    void SetUp() override { sched.setCurrentDateTime(now()); }
    void TearDown() override {
        vm.reset();
        port.reset();
        store.reset();
    }

    static QDateTime now() { return localTime(2026, 12, 14, 12, 0); }
    static double secondsAgo(double seconds) {
        return HistoryEntry::secondsSince1970(now()) - seconds;
    }

    // Writes rows into a fresh table before the store opens it.
    void seed(const std::function<void(RawDatabase&)>& arrange) {
        {
            HistoryManager creator(folder);
            creator.waitUntilIdle();
        }
        sched.runPending();
        RawDatabase raw(folder + QStringLiteral("/history.db"));
        arrange(raw);
    }
    // `count` rows "row 0" (oldest) to "row <count-1>" (newest), a second apart, all of today.
    void seedRows(int count) {
        seed([&](RawDatabase& raw) { raw.insertMany(count, secondsAgo(3600.0 + count)); });
    }

    // Opens the store and the page, and lets the first page arrive.
    void openPage() {
        store = std::make_unique<HistoryManager>(folder);
        pasteboard = std::make_unique<FakePasteboard>();
        port = std::make_unique<CountingPort>(*store);
        vm = std::make_unique<HistoryPageViewModel>(*port, settings, pasteboard.get());
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            store->waitUntilIdle();
            sched.runPending();
        }
    }
    // Types `query` and lets the debounced search run and answer.
    void searchFor(const QString& query) {
        vm->setSearchQuery(query);
        sched.advanceSeconds(HistoryPageViewModel::searchDelay);
        settle();
    }

    HistoryListModel& model() { return *vm->listModel(); }
    QStringList shownTexts() {
        QStringList texts;
        for (int row = 0; row < model().rowCount(); ++row)
            texts << model().entryAt(row).text;
        return texts;
    }
    QString idAt(int row) { return model().entryAt(row).idText(); }
    QVariant roleAt(int row, HistoryListModel::Role role) {
        return model().data(model().index(row), role);
    }

    ScopedTimeZone zone{"Asia/Tokyo"};
    VirtualScheduler sched;
    QString folder = TestEnvironment::makeFolder(QStringLiteral("historypage"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SettingsManager settings{defaults};
    std::unique_ptr<HistoryManager> store;
    std::unique_ptr<FakePasteboard> pasteboard;
    std::unique_ptr<CountingPort> port;
    std::unique_ptr<HistoryPageViewModel> vm;
};

} // namespace quillory::test
