#include "managers/OllamaTextStream.h"
#include "support/VirtualScheduler.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

// However many fragments arrive before the main thread gets to them, only a bounded number of
// deliveries waits, and the end comes right after them.
TEST(OllamaTextStream, FragmentsWaitingForAConsumerThatFellBehindAreJoined) {
    test::VirtualScheduler scheduler;
    auto stream = OllamaTextStream::create();
    QStringList fragments;
    bool ended = false;
    stream->consume([&](const QString& fragment) { fragments << fragment; },
                    [&](std::exception_ptr) { ended = true; });
    QString sent;
    for (int i = 0; i < 100000; ++i) {
        const QString fragment = QString::number(i % 10);
        sent += fragment;
        stream->yield(fragment);
    }
    stream->finish();
    const int tasks = scheduler.runPending();
    EXPECT_TRUE(ended);
    EXPECT_EQ(fragments.join(QString()), sent);
    EXPECT_EQ(fragments.size(), qsizetype(OllamaTextStream::maxWaitingEvents));
    EXPECT_LE(tasks, int(OllamaTextStream::maxWaitingEvents) + 1);
    // Fragments taken one by one stay one by one.
    fragments.clear();
    auto paced = OllamaTextStream::create();
    paced->consume([&](const QString& fragment) { fragments << fragment; },
                   [](std::exception_ptr) {});
    for (const char* piece : {"A", "B", "C"}) {
        paced->yield(QString::fromLatin1(piece));
        scheduler.runPending();
    }
    EXPECT_EQ(fragments, (QStringList{"A", "B", "C"}));
}

} // namespace
