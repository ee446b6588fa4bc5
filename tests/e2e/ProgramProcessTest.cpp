// The judge of a program's end, on stand-in processes (sh) that end as the program can: each
// status the program gives is told apart from the others, and a sanitizer's report is a fault
// unless the test expects the sanitizer to stop the program.
#include "e2e/ProgramProcess.h"
#include "app/ProgramEnd.h"
#include "e2e/ProcessTreeCpu.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

using namespace quillory;
using namespace quillory::test;

namespace {

// The faults the judge finds when a stand-in that prints `text` and ends with `status` was
// expected to end with `expected`: what its destructor fails the test with, caught here.
QString faultsOf(const QString& text, int status, int expected) {
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        ProgramProcess process(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$0\"; exit %1").arg(status), text},
            QProcessEnvironment::systemEnvironment());
        process.expectStatus(expected);
        EXPECT_EQ(process.waitForEnd(std::chrono::seconds(30)), status);
    }
    const QString heading = QStringLiteral("the program did not end as expected:\n");
    QString faults;
    for (int i = 0; i < failures.size(); ++i) {
        const QString message = QString::fromStdString(failures.GetTestPartResult(i).message());
        const qsizetype start = message.indexOf(heading);
        EXPECT_GE(start, 0) << message.toStdString();
        faults +=
            message.mid(start + heading.size()).section(QStringLiteral("--- its output ---"), 0, 0);
    }
    return faults;
}

} // namespace

TEST(ProgramProcessTest, EachWayOfEndingIsToldApart) {
    const struct {
        int status;
        const char* meaning;
    } statuses[] = {
        {ProgramEnd::leakStatus, "its leak check found memory that nothing points to"},
        {ProgramEnd::sanitizerStopStatus, "a sanitizer stopped it"},
        {ProgramEnd::unexpectedExitStatus, "something called exit() instead of asking it to end"},
        {ProgramEnd::displayLostStatus, "it lost its X display"},
        {1, "it ended with a status it never gives"},
    };
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.status);
        EXPECT_EQ(ProgramProcess::faultOfStatus(s.status, ProgramEnd::normalStatus),
                  QStringLiteral("%1 (status %2, expected 0)")
                      .arg(QLatin1String(s.meaning))
                      .arg(s.status));
        EXPECT_EQ(ProgramProcess::faultOfStatus(s.status, s.status), QString());
        EXPECT_TRUE(ProgramProcess::faultOfStatus(ProgramEnd::normalStatus, s.status)
                        .startsWith(QStringLiteral("it ended normally")));
        // The same through a process that ends so.
        EXPECT_EQ(faultsOf(QString(), s.status, ProgramEnd::normalStatus),
                  ProgramProcess::faultOfStatus(s.status, ProgramEnd::normalStatus) + u'\n');
        EXPECT_EQ(faultsOf(QString(), s.status, s.status), QString());
    }
}

TEST(ProgramProcessTest, ASanitizerReportIsAFaultUnlessTheStopIsExpected) {
    const QString report =
        QStringLiteral("==7==ERROR: AddressSanitizer: SEGV on unknown address\n");
    EXPECT_EQ(faultsOf(report, ProgramEnd::sanitizerStopStatus, ProgramEnd::sanitizerStopStatus),
              QString());
    EXPECT_EQ(faultsOf(report, ProgramEnd::sanitizerStopStatus, ProgramEnd::normalStatus),
              ProgramProcess::faultOfStatus(ProgramEnd::sanitizerStopStatus, 0) +
                  QStringLiteral("\nit printed a sanitizer report\n"));
    // A report that stops nothing (a leak in a teardown that ended normally) is still a fault.
    EXPECT_EQ(faultsOf(report, ProgramEnd::normalStatus, ProgramEnd::normalStatus),
              QStringLiteral("it printed a sanitizer report\n"));
}

// The leak check's tracer and symbolizer are child processes of the program: their time counts.
TEST(ProcessTreeCpuTest, TheTimeOfChildProcessesCounts) {
    if (!QFile::exists(QStringLiteral("/proc/self/schedstat")))
        GTEST_SKIP() << "this kernel keeps no scheduler statistics";
    // `timeout` only waits; the shell below it runs without a pause.
    QProcess parent;
    parent.start(QStringLiteral("timeout"),
                 {QStringLiteral("20"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("while :; do :; done")});
    ASSERT_TRUE(parent.waitForStarted(10000));
    ProcessTreeCpu tree(parent.processId());
    const auto start = std::chrono::steady_clock::now();
    QTest::qWait(1000);
    const EndingProgram::CpuUse use = tree.read();
    const auto clock = std::chrono::steady_clock::now() - start;
    // timeout passes SIGTERM on to the shell.
    parent.terminate();
    parent.waitForFinished(10000);
    // Running or waiting for a processor all the time, however busy the machine.
    EXPECT_GT(use.running + use.waiting, clock / 2);
    EXPECT_GT(use.running.count(), 0);
}
