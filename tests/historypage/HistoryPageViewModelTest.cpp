/*
 * Tests the history page's view model over a real store, using the fixture's counting port, fake
 * clipboard and virtual clock. Each test writes rows straight into a fresh table with `seed`
 * before the store opens it, then opens the page. It moves time with `advanceSeconds` and lets the
 * store and the scheduler catch up with `settle`. It then checks the list model's rows and roles,
 * the view model's state, and what the port recorded: `loads`, `searches` and `changes`. Covered
 * are date sections, paging by 50, the debounced search and its stale answers, copy marks,
 * selection, deletes, feedback, clear all, the read-only case, the save-history switch and the
 * meta line.
 */
#include "HistoryPageFixture.h"

#include "support/LogCapture.h"

#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace quillory;
using namespace quillory::test;

namespace {

// All setup and helpers come from HistoryPageFixture; this alias only gives the tests their suite
// name.
class HistoryPageViewModelTest : public HistoryPageFixture {};

TEST_F(HistoryPageViewModelTest, DateSectionsAndTheirTitles) {
    // Now is Monday 2026-12-14 12:00; the week bound is 12-07 12:00, the month bound 11-14 12:00.
    struct Row {
        const char* text;
        QDateTime created;
    };
    // Listed newest first, the order the model shows, so model row i must hold rows[i]. The pairs
    // around 12-07 12:00 straddle the week bound, and 11-20 against 09-30 straddles the month
    // bound.
    const std::vector<Row> rows{
        {"today late", localTime(2026, 12, 14, 11, 0)},
        {"today early", localTime(2026, 12, 14, 0, 5)},
        {"yesterday", localTime(2026, 12, 13, 23, 0)},
        {"friday a", localTime(2026, 12, 11, 18, 0)},
        {"friday b", localTime(2026, 12, 11, 9, 0)},
        {"week bound after", localTime(2026, 12, 7, 15, 0)},
        {"week bound before", localTime(2026, 12, 7, 9, 0)},
        {"last month", localTime(2026, 11, 20, 10, 0)},
        {"september a", localTime(2026, 9, 30, 10, 0)},
        {"september b", localTime(2026, 9, 2, 10, 0)},
        {"last year", localTime(2025, 10, 5, 10, 0)},
    };
    // Each row gets a fresh UUID and its own creation time, so the section depends only on
    // `created`.
    seed([&](RawDatabase& raw) {
        for (const Row& row : rows)
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QString::fromUtf8(row.text),
                       HistoryEntry::secondsSince1970(row.created));
    });
    openPage();

    ASSERT_EQ(model().rowCount(), static_cast<int>(rows.size()));
    QStringList titles;
    QStringList keys;
    for (int row = 0; row < model().rowCount(); ++row) {
        EXPECT_EQ(model().entryAt(row).text, QString::fromUtf8(rows[size_t(row)].text));
        const QString key = model().sectionKeyAt(row);
        // A key is recorded once per run of rows that share it. For example, "friday a" and
        // "friday b" add a single key and title.
        if (keys.isEmpty() || keys.last() != key) {
            keys << key;
            titles << model().sectionTitle(key);
        }
    }
    // Eight runs in all: today, yesterday, one day per section within the week, a dated section
    // within the month, then one section per month.
    EXPECT_EQ(titles, (QStringList{"今日", "昨日", "12月11日（金）", "12月7日（月）",
                                   "12月7日（月）", "11月20日（金）", "2026年9月", "2025年10月"}));
    // The day seven days back is two sections with one title: the key tells them apart.
    EXPECT_NE(keys[3], keys[4]);
    // No key comes back after another run, so each section's rows sit together in the list.
    EXPECT_EQ(keys.size(), QSet<QString>(keys.begin(), keys.end()).size());
}

// 120 rows, "row 119" newest; the page asks for 50 at a time and the last request returns only 20.
TEST_F(HistoryPageViewModelTest, LoadMoreByPagesOf50UntilEverythingIsLoaded) {
    seedRows(120);
    openPage();
    EXPECT_EQ(vm->totalCount(), 120);
    // Only the first page has been loaded by openPage, though the store reports all 120.
    EXPECT_EQ(model().rowCount(), 50);
    EXPECT_TRUE(vm->canLoadMore());

    QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
    vm->loadMore();
    // Hidden while the page loads; the loaded list stays on screen.
    EXPECT_FALSE(vm->canLoadMore());
    EXPECT_EQ(vm->contentState(), QStringLiteral("list"));
    settle();
    EXPECT_EQ(model().rowCount(), 100);
    EXPECT_TRUE(vm->canLoadMore());
    vm->loadMore();
    settle();
    EXPECT_EQ(model().rowCount(), 120);
    EXPECT_FALSE(vm->canLoadMore());
    // The first load is openPage's; each loadMore adds one with the offset moved on by 50.
    EXPECT_EQ(port->loads, (QList<QPair<int, int>>{{50, 0}, {50, 50}, {50, 100}}));
    // Pages come in as rows added at the end, never as a rebuilt list.
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_EQ(reset.size(), 0);
    // Row 50 is the 51st newest: 119 − 50 = 69.
    EXPECT_EQ(model().entryAt(50).text, QStringLiteral("row 69"));
    EXPECT_EQ(model().entryAt(119).text, QStringLiteral("row 0"));
    // Nothing left: a further request is not made.
    vm->loadMore();
    // With 120 of 120 shown, canLoadMore is false and loadMore asks the port for nothing.
    EXPECT_EQ(port->loads.size(), 3);
}

// The first page holds rows 59 to 10. With "outside" on top, offset 50 starts at "row 10" again,
// so the second page brings 11 rows, one already shown.
TEST_F(HistoryPageViewModelTest, AnAppendedPageNeverRepeatsAnEntry) {
    seedRows(60);
    openPage();
    // A row stored behind the store's back shifts the offsets by one: the next page starts with
    // an entry already loaded.
    RawDatabase(folder + QStringLiteral("/history.db"))
        .insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("outside"),
                secondsAgo(1));
    vm->loadMore();
    settle();
    QSet<QString> ids;
    for (int row = 0; row < model().rowCount(); ++row)
        ids.insert(idAt(row));
    // 50 + 11 − 1 repeat = 60. "outside" itself is not shown because no page reaches offset 0
    // again.
    EXPECT_EQ(model().rowCount(), 60);
    EXPECT_EQ(ids.size(), model().rowCount());

    // The list model drops a repeated id of its own accord as well.
    HistoryEntry a{QUuid::createUuid(), "a", {}, {}, {}, {}, now(), {}};
    HistoryEntry b{QUuid::createUuid(), "b", {}, {}, {}, {}, now(), {}};
    HistoryListModel list;
    // With either value of the second argument, a repeated id keeps only its first row.
    list.setEntries({a, b, a}, true);
    EXPECT_EQ(list.rowCount(), 2);
    list.setEntries({a, b, a, b}, false);
    EXPECT_EQ(list.rowCount(), 2);
}

// Built by hand rather than with openPage, so the state can be read before the first page arrives.
TEST_F(HistoryPageViewModelTest, LoadingThenEmptyState) {
    seed([](RawDatabase&) {});
    store = std::make_unique<HistoryManager>(folder);
    sched.runPending();
    pasteboard = std::make_unique<FakePasteboard>();
    port = std::make_unique<CountingPort>(*store);
    vm = std::make_unique<HistoryPageViewModel>(*port, settings, pasteboard.get());
    // Before the first answer the page reports "loading", not "empty".
    EXPECT_EQ(vm->contentState(), QStringLiteral("loading"));
    settle();
    EXPECT_EQ(vm->contentState(), QStringLiteral("empty"));
    EXPECT_FALSE(vm->hasEntries());
    EXPECT_EQ(vm->totalCount(), 0);
    EXPECT_FALSE(vm->canLoadMore());
}

// Each keystroke comes 0.2 s after the last and restarts the delay, so nothing is searched until
// 0.3 s after "row 1".
TEST_F(HistoryPageViewModelTest, OneSearchAfterTheLastKeystroke) {
    seedRows(120);
    openPage();
    for (const char* typed : {"r", "ro", "row", "row 1"}) {
        vm->setSearchQuery(QString::fromUtf8(typed));
        sched.advanceSeconds(0.2);
    }
    EXPECT_TRUE(port->searches.isEmpty());
    sched.advanceSeconds(0.1);
    settle();
    EXPECT_EQ(port->searches, QStringList{"row 1"});
    // Meanwhile the date sections stayed; now the results show.
    EXPECT_TRUE(vm->showingResults());
    // row 1, row 10-19, row 100-119.
    EXPECT_EQ(vm->resultCount(), 31);
    EXPECT_EQ(model().rowCount(), 31);
    // Results carry no section key: they are one flat list.
    EXPECT_EQ(model().sectionKeyAt(0), QString());
    EXPECT_EQ(model().entryAt(0).text, QStringLiteral("row 119"));
}

// Emptying the query while the delay runs cancels the pending search altogether.
TEST_F(HistoryPageViewModelTest, TypingThenDeletingSearchesNothing) {
    seedRows(3);
    openPage();
    vm->setSearchQuery(QStringLiteral("ro"));
    sched.advanceSeconds(0.1);
    vm->setSearchQuery(QStringLiteral("r"));
    sched.advanceSeconds(0.1);
    vm->setSearchQuery(QString());
    sched.advanceSeconds(1.0);
    settle();
    EXPECT_TRUE(port->searches.isEmpty());
    EXPECT_FALSE(vm->showingResults());
    EXPECT_EQ(model().rowCount(), 3);
}

// 120 matches for "row", but 100 come back, the store's cap on search results.
TEST_F(HistoryPageViewModelTest, ResultsHeaderCountsAndNoMatch) {
    seedRows(120);
    openPage();
    // Every row matches: the store delivers its cap.
    searchFor(QStringLiteral("row"));
    EXPECT_EQ(vm->resultCount(), 100);

    searchFor(QStringLiteral("nothing like this"));
    EXPECT_TRUE(vm->showingResults());
    EXPECT_EQ(vm->resultCount(), 0);
    EXPECT_EQ(vm->contentState(), QStringLiteral("empty"));
    // The count and the clear-all button follow the store, not the results.
    EXPECT_EQ(vm->totalCount(), 120);
    EXPECT_TRUE(vm->hasEntries());
    // Load more stands below the results too and fills the date sections.
    EXPECT_TRUE(vm->canLoadMore());
    // The page loads in the background while the results stay shown; the no-match results still
    // show no rows.
    vm->loadMore();
    settle();
    EXPECT_EQ(model().rowCount(), 0);

    // The clear button brings the date sections back at once.
    vm->clearSearch();
    EXPECT_FALSE(vm->showingResults());
    // 50 from openPage plus 50 from the loadMore made while searching.
    EXPECT_EQ(model().rowCount(), 100);
    EXPECT_EQ(vm->contentState(), QStringLiteral("list"));
}

// Only "a  b" holds two spaces in a row, so a query left untrimmed finds it and not "ab".
TEST_F(HistoryPageViewModelTest, QueryIsPassedAsTyped) {
    seed([&](RawDatabase& raw) {
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("a  b"),
                   secondsAgo(60));
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("ab"),
                   secondsAgo(30));
    });
    openPage();
    searchFor(QStringLiteral("  "));
    EXPECT_EQ(port->searches, QStringList{"  "});
    EXPECT_EQ(shownTexts(), QStringList{"a  b"});
}

// Row 0 is the newest, "row 1". Times below are measured from the first copy: A at 0 s, B at 1 s,
// A's timer at 2 s, B's at 3 s.
TEST_F(HistoryPageViewModelTest, CopyMarkLastsTwoSecondsAndMovesToTheLatestCopy) {
    seedRows(2);
    openPage();
    const QString a = idAt(0);
    const QString b = idAt(1);

    vm->copyEntry(a);
    EXPECT_EQ(vm->copiedEntryId(), a);
    EXPECT_EQ(pasteboard->contents, QStringLiteral("row 1"));
    sched.advanceSeconds(1.0);
    vm->copyEntry(b);
    EXPECT_EQ(vm->copiedEntryId(), b);
    // A's timer comes due and leaves B's mark alone.
    sched.advanceSeconds(1.0);
    EXPECT_EQ(vm->copiedEntryId(), b);
    sched.advanceSeconds(0.99);
    EXPECT_EQ(vm->copiedEntryId(), b);
    sched.advanceSeconds(0.01);
    EXPECT_EQ(vm->copiedEntryId(), QString());

    // Copying the same entry twice: the mark goes 2 s after the first copy.
    vm->copyEntry(a);
    sched.advanceSeconds(1.0);
    vm->copyEntry(a);
    sched.advanceSeconds(1.0);
    EXPECT_EQ(vm->copiedEntryId(), QString());
}

// Showing the original only changes what the row displays; the clipboard always gets `text`.
TEST_F(HistoryPageViewModelTest, CopyPutsTheFinalTextEvenWhileTheOriginalShows) {
    seed([&](RawDatabase& raw) {
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("final"),
                   secondsAgo(60), QStringLiteral("original"));
    });
    openPage();
    vm->toggleOriginalText(idAt(0));
    vm->copyEntry(idAt(0));
    EXPECT_EQ(pasteboard->contents, QStringLiteral("final"));
}

// A failed write logs an error under "History" and logs no success line; once the clipboard works
// again, the mark and the success line appear.
TEST_F(HistoryPageViewModelTest, FailedClipboardWriteShowsNoMark) {
    seedRows(1);
    openPage();
    LogCapture log;
    pasteboard->fails = true;
    vm->copyEntry(idAt(0));
    EXPECT_EQ(vm->copiedEntryId(), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("History"), LogLevel::Error,
                             QStringLiteral("履歴のコピーに失敗しました")));
    EXPECT_FALSE(log.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("履歴をコピーしました")));
    pasteboard->fails = false;
    vm->copyEntry(idAt(0));
    EXPECT_EQ(vm->copiedEntryId(), idAt(0));
    EXPECT_TRUE(log.contains(QStringLiteral("History"), LogLevel::Info,
                             QStringLiteral("履歴をコピーしました")));
}

// Choosing another entry moves the single selection or original view there; choosing the same one
// again clears it.
TEST_F(HistoryPageViewModelTest, SelectionAndOriginalTextAreEachOneAtATime) {
    seedRows(2);
    openPage();
    const QString a = idAt(0);
    const QString b = idAt(1);

    vm->selectEntry(a);
    vm->selectEntry(b);
    EXPECT_EQ(vm->selectedEntryId(), b);
    vm->selectEntry(b);
    EXPECT_EQ(vm->selectedEntryId(), QString());

    vm->toggleOriginalText(a);
    vm->toggleOriginalText(b);
    EXPECT_EQ(vm->originalEntryId(), b);
    vm->toggleOriginalText(b);
    EXPECT_EQ(vm->originalEntryId(), QString());
}

// Row 1 of three, newest first, is "row 1"; the list closes over it once the store answers.
TEST_F(HistoryPageViewModelTest, DeletingInTheDateSectionsFollowsTheStore) {
    seedRows(3);
    openPage();
    const QString doomed = idAt(1);
    vm->selectEntry(doomed);
    vm->deleteEntry(doomed);
    // A second press before the store answers is not a second delete.
    vm->deleteEntry(doomed);
    settle();
    EXPECT_EQ(shownTexts(), (QStringList{"row 2", "row 0"}));
    EXPECT_EQ(vm->totalCount(), 2);
    // The page keeps its marks.
    EXPECT_EQ(vm->selectedEntryId(), doomed);
}

// The 31 results for "row 1"; deleting one takes it out of the results and the count at once,
// before the store answers.
TEST_F(HistoryPageViewModelTest, ADeletedEntryLeavesTheResultsAndIsCountedOnce) {
    seedRows(120);
    openPage();
    searchFor(QStringLiteral("row 1"));
    // row 100 is not among the loaded entries (those are rows 70-119).
    const int row = static_cast<int>(shownTexts().indexOf(QStringLiteral("row 100")));
    ASSERT_GE(row, 0);
    const QString doomed = idAt(row);
    vm->deleteEntry(doomed);
    EXPECT_EQ(vm->resultCount(), 30);
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("row 100")));
    vm->deleteEntry(doomed);
    settle();
    // The repeated delete leaves 119, one fewer than the 120 seeded.
    EXPECT_EQ(vm->totalCount(), 119);

    // A search the store ran before the delete does not bring it back.
    vm->setSearchQuery(QStringLiteral("row 10"));
    sched.advanceSeconds(0.3);
    const int again = static_cast<int>(shownTexts().indexOf(QStringLiteral("row 10")));
    ASSERT_GE(again, 0);
    vm->deleteEntry(idAt(again));
    settle();
    // The "row 10" answer would list row 10 and rows 100 to 109. Both deleted rows stay out of it.
    EXPECT_EQ(shownTexts(), (QStringList{"row 109", "row 108", "row 107", "row 106", "row 105",
                                         "row 104", "row 103", "row 102", "row 101"}));
}

// Each change shows in the row's role at once, before the store answers; an empty string clears
// the rating.
TEST_F(HistoryPageViewModelTest, FeedbackShowsAtOnceInTheResultsAndASecondPressClearsIt) {
    seedRows(5);
    openPage();
    searchFor(QStringLiteral("row 3"));
    ASSERT_EQ(model().rowCount(), 1);
    const QString id = idAt(0);
    vm->setFeedback(id, QStringLiteral("positive"));
    EXPECT_EQ(roleAt(0, HistoryListModel::FeedbackRole), QStringLiteral("positive"));
    settle();
    vm->setFeedback(id, QString());
    EXPECT_EQ(roleAt(0, HistoryListModel::FeedbackRole), QString());
    vm->setFeedback(id, QStringLiteral("negative"));
    settle();
    // The store has it too: the date sections show it once the query is emptied.
    vm->clearSearch();
    const int row = static_cast<int>(shownTexts().indexOf(QStringLiteral("row 3")));
    EXPECT_EQ(roleAt(row, HistoryListModel::FeedbackRole), QStringLiteral("negative"));
}

// The clear reaches the results too, and clearing the search afterwards finds no loaded rows left
// either.
TEST_F(HistoryPageViewModelTest, ClearAllEmptiesListAndResults) {
    seedRows(120);
    openPage();
    searchFor(QStringLiteral("row 1"));
    ASSERT_EQ(vm->resultCount(), 31);
    vm->clearAll();
    settle();
    EXPECT_EQ(vm->resultCount(), 0);
    EXPECT_EQ(vm->contentState(), QStringLiteral("empty"));
    EXPECT_EQ(vm->totalCount(), 0);
    EXPECT_FALSE(vm->hasEntries());
    EXPECT_FALSE(vm->canLoadMore());
    vm->clearSearch();
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(vm->contentState(), QStringLiteral("empty"));
}

// A read-only history offers no change of its rows, and one asked for anyway never reaches the
// store: the results would show a rating or a delete the store cannot keep, and a clear would
// take the audio of rows that stay. Copying and the original text are offered all the same.
TEST_F(HistoryPageViewModelTest, ChangesAreOfferedOnlyWhileTheHistoryCanBeWritten) {
    // Each case gets its own folder, so the read-only file of one case cannot affect the other.
    const struct {
        const char* name;
        bool readOnly;
    } cases[] = {
        {"a writable history", false},
        {"a read-only history", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = TestEnvironment::makeFolder(QStringLiteral("historypage-writes"));
        seed([&](RawDatabase& raw) {
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("first"),
                       secondsAgo(120), QStringLiteral("えーと first"));
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("second"),
                       secondsAgo(60));
        });
        // An empty audio file. Whether it survives clearAll shows whether the clear reached the
        // store.
        const QString audio = folder + QStringLiteral("/audio_history/take.wav");
        {
            QFile file(audio);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QByteArray database = QFile::encodeName(folder + QStringLiteral("/history.db"));
        // Mode 0400 makes the database read-only for its owner, so the store opens it unable to
        // write.
        ASSERT_EQ(chmod(database.constData(), c.readOnly ? 0400 : 0600), 0);
        {
            ObeyFilePermissions asAUser;
            // The case is skipped when the permission bits would not stop the process from
            // writing.
            if (!asAUser.active())
                GTEST_SKIP() << "file permissions cannot be made to apply here";
            openPage();
            ASSERT_EQ(shownTexts(), (QStringList{"second", "first"}));
            EXPECT_EQ(vm->canChange(), !c.readOnly);
            EXPECT_EQ(vm->unavailableReason().isEmpty(), !c.readOnly);

            // Both texts contain an "s", so the results hold both rows, newest first.
            searchFor(QStringLiteral("s"));
            ASSERT_EQ(shownTexts(), (QStringList{"second", "first"}));
            const QString second = idAt(0);
            const QString first = idAt(1);
            vm->setFeedback(first, QStringLiteral("positive"));
            vm->deleteEntry(second);
            settle();
            // Read-only: the rating and the delete are not offered, so the results stay unchanged.
            if (c.readOnly) {
                EXPECT_EQ(shownTexts(), (QStringList{"second", "first"}));
                EXPECT_EQ(roleAt(1, HistoryListModel::FeedbackRole), QString());
            } else {
                EXPECT_EQ(shownTexts(), QStringList{"first"});
                EXPECT_EQ(roleAt(0, HistoryListModel::FeedbackRole), QStringLiteral("positive"));
            }

            vm->copyEntry(first);
            EXPECT_EQ(pasteboard->contents, QStringLiteral("first"));
            EXPECT_EQ(vm->copiedEntryId(), first);
            vm->toggleOriginalText(first);
            EXPECT_EQ(vm->originalEntryId(), first);

            // The clear is asked from the date sections. On a read-only history both rows and the
            // audio file remain.
            vm->clearSearch();
            vm->clearAll();
            settle();
            EXPECT_EQ(vm->totalCount(), c.readOnly ? 2 : 0);
            EXPECT_EQ(QFile::exists(audio), c.readOnly);
            // Writable: the port saw each change once, in the order asked; read-only: it saw none.
            const QStringList asked =
                c.readOnly ? QStringList() : QStringList{"feedback", "delete", "clear"};
            EXPECT_EQ(port->changes, asked);
            // The store is closed before the file's write permission is given back.
            vm.reset();
            port.reset();
            store.reset();
        }
        chmod(database.constData(), 0600);
    }
}

// Answers are held in the port, so the test decides when the store's answer reaches the page.
TEST_F(HistoryPageViewModelTest, AnswersToAnOutdatedQueryAreDropped) {
    seedRows(30);
    openPage();
    port->holdAnswers = true;
    // The search for "row 1" is with the store when the query changes.
    vm->setSearchQuery(QStringLiteral("row 1"));
    sched.advanceSeconds(0.3);
    ASSERT_EQ(port->searches, QStringList{"row 1"});
    vm->setSearchQuery(QStringLiteral("row 2"));
    // settle does not move the clock, so the "row 2" search has not started yet.
    settle();
    port->releaseAnswers();
    // The "row 1" answer arrives after the query changed and is dropped; the date sections stay.
    EXPECT_FALSE(vm->showingResults());
    sched.advanceSeconds(0.3);
    settle();
    port->releaseAnswers();
    // "row 2" plus "row 20" to "row 29": 11 results, newest first.
    EXPECT_EQ(vm->resultCount(), 11);
    EXPECT_EQ(model().entryAt(0).text, QStringLiteral("row 29"));

    // Emptied before the answer arrives: the date sections stay.
    vm->setSearchQuery(QStringLiteral("row 1"));
    sched.advanceSeconds(0.3);
    // The query is emptied while the "row 1" answer is still held, so that answer must not bring
    // results back.
    vm->setSearchQuery(QString());
    settle();
    port->releaseAnswers();
    EXPECT_FALSE(vm->showingResults());
    EXPECT_EQ(model().rowCount(), 30);
}

// Turning the switch off only changes the setting; the three rows already shown remain.
TEST_F(HistoryPageViewModelTest, SaveHistorySwitchWritesTheSettingAndKeepsTheEntries) {
    seedRows(3);
    openPage();
    QSignalSpy changed(vm.get(), &HistoryPageViewModel::saveHistoryChanged);
    EXPECT_TRUE(vm->saveHistory());
    vm->setSaveHistory(false);
    EXPECT_FALSE(settings.settings().saveHistory);
    EXPECT_FALSE(vm->saveHistory());
    EXPECT_GE(changed.size(), 1);
    EXPECT_EQ(model().rowCount(), 3);
    // Saved at once: a new manager reads it back.
    SettingsManager reread(defaults);
    EXPECT_FALSE(reread.settings().saveHistory);
    vm->setSaveHistory(true);
    EXPECT_TRUE(settings.settings().saveHistory);
}

// "bare" has no duration, no app context and no original. "full" is two hours old, has a 75.9 s
// duration, an original equal to its text, and an app context with markup in it.
TEST_F(HistoryPageViewModelTest, RowsCarryTheMetaLine) {
    seed([&](RawDatabase& raw) {
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("bare"),
                   secondsAgo(30));
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("full"),
                   secondsAgo(7200), QStringLiteral("full"), std::nullopt, 75.9);
        raw.exec("UPDATE history SET app_context = '<b>Editor</b>' WHERE text = 'full'");
    });
    openPage();
    ASSERT_EQ(shownTexts(), (QStringList{"bare", "full"}));
    EXPECT_EQ(roleAt(0, HistoryListModel::TimeAgoRole), QStringLiteral("たった今"));
    EXPECT_EQ(roleAt(0, HistoryListModel::DurationTextRole), QString());
    EXPECT_EQ(roleAt(0, HistoryListModel::HasAppContextRole), false);
    // 7200 s back gives the two-hour wording.
    EXPECT_EQ(roleAt(1, HistoryListModel::TimeAgoRole), QStringLiteral("約2時間前"));
    // 75.9 s shows as 1:15, so the fraction of a second is dropped, not rounded up.
    EXPECT_EQ(roleAt(1, HistoryListModel::DurationTextRole), QStringLiteral("1:15"));
    // The app context comes back exactly as stored, markup included.
    EXPECT_EQ(roleAt(1, HistoryListModel::AppContextRole), QStringLiteral("<b>Editor</b>"));
    // An original equal to the final text offers no switch.
    EXPECT_EQ(roleAt(1, HistoryListModel::HasDistinctOriginalRole), false);
}

} // namespace
