// The judge of a program's end, on stand-in processes (sh) that end as the program can: each
// status the program gives is told apart from the others, and a sanitizer's report is a fault
// unless the test expects the sanitizer to stop the program.
#include "e2e/ProgramProcess.h"
#include "app/ProgramEnd.h"
#include "e2e/ProcessTreeCpu.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTest>

#include <sched.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quillory;
using namespace quillory::test;

namespace {

// The faults the judge finds at the end of a program that `run` starts and leaves: what
// ProgramProcess's destructor fails the test with, caught here.
QString faultsReported(const std::function<void()>& run) {
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        run();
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

// The faults the judge finds when a stand-in that prints `text` and ends with `status` was
// expected to end with `expected`.
QString faultsOf(const QString& text, int status, int expected) {
    return faultsReported([&] {
        ProgramProcess process(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$0\"; exit %1").arg(status), text},
            QProcessEnvironment::systemEnvironment());
        process.expectStatus(expected);
        EXPECT_EQ(process.waitForEnd(std::chrono::seconds(30)), status);
    });
}

// A program on one processor that others hold three quarters of the time, on a clock of the
// test's own: each step of the judge's wait lasts 4 s, of which the program runs 1 s and waits
// 3 s while others run. The process itself is real, so that its end is.
class HeldBackProgram : public ProgramProcess {
public:
    using ProgramProcess::ProgramProcess;

    CpuUse cpuUse() override { return use_; }
    int processors() override { return 1; }
    std::chrono::steady_clock::time_point now() override { return now_; }
    void waitAtMost(std::chrono::milliseconds) override {
        now_ += std::chrono::seconds(4);
        use_.running += std::chrono::seconds(1);
        use_.waiting += std::chrono::seconds(3);
        use_.others += std::chrono::seconds(3);
    }

private:
    std::chrono::steady_clock::time_point now_{};
    CpuUse use_;
};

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

// terminate() waits for the end through the judge, in the program's own time and with the leak
// check's bound once the program announces it: a program held back by others three quarters of
// the time is given four times its bound on the clock, and no more.
TEST(ProgramProcessTest, TerminateWaitsForTheEndInTheProgramsOwnTime) {
    const QString notice = QString::fromUtf8(ProgramEnd::leakCheckNotice);
    const struct {
        const char* name;
        QString printed; // after it ignores SIGTERM
        QString fault;
    } cases[] = {
        {"a teardown that never ends", QStringLiteral("ready"),
         QStringLiteral("it was killed after SIGTERM: its teardown did not end within its bound: "
                        "15000 ms of its own time, 60000 ms on the clock\n")},
        {"a leak check that never ends", notice,
         QStringLiteral("it was killed after SIGTERM: its leak check did not end within its "
                        "bound: 30000 ms of its own time, 120000 ms on the clock\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString faults = faultsReported([&] {
            HeldBackProgram program(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("trap '' TERM; printf '%s\\n' \"$0\"; "
                                                    "while :; do sleep 1; done"),
                                     c.printed},
                                    QProcessEnvironment::systemEnvironment());
            // SIGTERM only once it is ignored; the real clock only bounds a stand-in that hangs
            // before it prints.
            for (int i = 0; i < 600 && !program.output().contains(c.printed); ++i)
                program.ProgramProcess::waitAtMost(std::chrono::milliseconds(100));
            ASSERT_TRUE(program.output().contains(c.printed));
            EXPECT_EQ(program.terminate(), -1);
            EXPECT_FALSE(program.isRunning());
        });
        EXPECT_EQ(faults, c.fault);
    }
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

// Only what others run on the program's processors can have been taken from it: with one
// processor shared by the program's two loops and a loop outside it, the outside one's time
// counts as others', and the program's loops waiting for each other do not.
TEST(ProcessTreeCpuTest, OthersAreWhatRunsBesideTheTreeOnItsProcessors) {
    if (!QFile::exists(QStringLiteral("/proc/self/schedstat")))
        GTEST_SKIP() << "this kernel keeps no scheduler statistics";
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int processor = 0;
    while (!CPU_ISSET(processor, &allowed))
        ++processor;
    const auto onOneProcessor = [processor](QProcess& process, const QString& script) {
        process.setChildProcessModifier([processor] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(processor, &one);
            sched_setaffinity(0, sizeof one, &one);
        });
        process.start(QStringLiteral("timeout"),
                      {QStringLiteral("20"), QStringLiteral("sh"), QStringLiteral("-c"), script});
        return process.waitForStarted(10000);
    };
    QProcess program;
    QProcess outside;
    ASSERT_TRUE(
        onOneProcessor(program, QStringLiteral("while :; do :; done & while :; do :; done")));
    ASSERT_TRUE(onOneProcessor(outside, QStringLiteral("while :; do :; done")));
    // The clock's time covers every processor time the tree counts.
    const auto start = std::chrono::steady_clock::now();
    ProcessTreeCpu tree(program.processId());
    QTest::qWait(1000);
    const EndingProgram::CpuUse use = tree.read();
    const auto clock = std::chrono::steady_clock::now() - start;
    for (QProcess* process : {&program, &outside}) {
        process->terminate();
        process->waitForFinished(10000);
    }
    EXPECT_EQ(tree.processors(), 1);
    // The processor is never idle, and the program gets no more than two thirds of it, whoever
    // else runs there too. Its loops wait two thirds of their time or more, yet those waits are
    // not others': the program and the others together ran no longer than the clock, give or
    // take a tick of the processor's times.
    EXPECT_GT(use.others, clock / 5);
    EXPECT_GT(use.waiting, clock / 3);
    EXPECT_LT(use.running + use.others, clock + std::chrono::milliseconds(50));
}
