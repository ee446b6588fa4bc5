/*
 * Builds a TextInputManager on the fake platform and records, through its completion and failure
 * signals, how many inputs completed, the virtual time and log size at the last completion, and
 * each error. Tests drive the manager and then call settle(), so that work handed back to the main
 * thread has run before they check these fields.
 */
#pragma once

// The text-input manager on recording fakes and the virtual clock.
#include "managers/TextInputManager.h"
#include "support/FakeTextInputPlatform.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillory::test {

// Converts UTF-8 literals into a QStringList, keeping their order; an empty initializer gives an
// empty list.
inline QStringList list(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromUtf8(item));
    return result;
}

class TextInputTest : public ::testing::Test {
protected:
    TextInputTest() {
        manager = std::make_unique<TextInputManager>(fakes.platform());
        QObject::connect(manager.get(), &TextInputManager::inputCompleted, [this] {
            ++completions;
            completedAt = sched.now();
            // The log size at the moment of completion lets a test tell lines written before the
            // signal from lines written after it.
            logLinesAtCompletion = logs.lines().size();
        });
        QObject::connect(manager.get(), &TextInputManager::inputFailed,
                         [this](const QuilloryError& e) { errors.push_back(e); });
        // Taken last, so secondsSinceStart measures from the end of construction on the virtual
        // clock.
        start = sched.now();
    }

    // Lets the worker finish what is queued and runs what it handed back to the main thread.
    void settle() {
        // The worker must go idle first: only then is everything it handed back queued, ready for
        // runPending.
        manager->waitUntilIdle();
        sched.runPending();
    }
    double secondsSinceStart(Scheduler::Clock::time_point t) const {
        return std::chrono::duration<double>(t - start).count();
    }

    VirtualScheduler sched;
    LogCapture logs;
    FakeTextInputPlatform fakes;
    // Declared after sched, logs and fakes, so it is built after them and destroyed before them.
    std::unique_ptr<TextInputManager> manager;
    int completions = 0;
    Scheduler::Clock::time_point completedAt{};
    Scheduler::Clock::time_point start{};
    qsizetype logLinesAtCompletion = 0;
    std::vector<QuilloryError> errors;
};

} // namespace quillory::test
