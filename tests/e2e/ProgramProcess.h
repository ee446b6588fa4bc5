#pragma once

#include "e2e/EndingProgram.h"
#include "e2e/ProcessTreeCpu.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace quillory::test {

// One run of the program, judged at its end: the current test fails unless the program ended
// with the status the test expects (0 unless it says otherwise), by itself or by SIGTERM, within
// the bounds of its end (EndWatch), and printed no sanitizer report. The destructor sends that
// SIGTERM if the program still runs, as the end of the session does, so no test that starts the
// program can leave its end unread.
//
// The program tells how it ended by its status (ProgramEnd): a lost display, a sanitizer's stop,
// an exit() nothing asked for and, in the sanitizer build, a leak found after the whole teardown
// each have their own. A sanitizer report without a stop changes no status at all, so the output
// is read for a report as well.
class ProgramProcess : public EndingProgram {
public:
    // Starts `program`: the program itself, or a script that replaces itself with it.
    ProgramProcess(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment);
    ~ProgramProcess() override;
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool isRunning() const { return process_.state() == QProcess::Running; }
    qint64 processId() const { return process_.processId(); }
    // Everything it printed so far, standard output and error together.
    QString output() override;
    // The status the test expects the program to end with from now on. Expecting
    // ProgramEnd::sanitizerStopStatus expects the sanitizer's report too.
    void expectStatus(int status) { expectedStatus_ = status; }

    // Sends SIGTERM and waits for the end within the bounds of its teardown and of its leak check
    // (then kills it): the exit status, -1 for a signal or a hang.
    int terminate();
    // Waits up to `bound` of the program's own time (see EndWatch) for it to end by itself, and
    // for a leak check it begins meanwhile within that check's bound: the exit status, -1 for a
    // signal or while it still runs.
    int waitForEnd(std::chrono::milliseconds bound);

    // The sanitizer report in `output`, from its first line to the end; empty when there is none.
    static QString sanitizerReport(const QString& output);
    // What is wrong with a program that ended with `status` where `expected` was expected, said
    // after what the status means; empty when they are the same.
    static QString faultOfStatus(int status, int expected);
    // What is wrong with how the program ended, one reason a line; empty when nothing is.
    QString faultsOfTheEnd();

    // What the judge of the end reads while it waits (terminate() and waitForEnd() included): a
    // test may read the clock and the processors' times from a stand-in of its own.
    bool hasEnded() override { return !isRunning(); }
    CpuUse cpuUse() override;
    int processors() override;
    std::chrono::steady_clock::time_point now() override;
    void waitAtMost(std::chrono::milliseconds step) override;

private:
    int status() const;

    QProcess process_;
    QString output_;
    std::unique_ptr<ProcessTreeCpu> cpu_;
    int expectedStatus_ = 0;
    bool killed_ = false;
    // Which phase of the end overran its bound, when it was killed.
    QString overrun_;
};

} // namespace quillory::test
