/*
 * Runs the program under QProcess with its two output channels merged and judges how it ends. The
 * processor time of its process tree is followed from the moment it starts. terminate() and
 * waitForEnd() wait through EndWatch, which reads this object's clock, processor use and wait
 * step. The destructor turns every fault that faultsOfTheEnd() finds into a gtest failure, with
 * the whole output attached.
 */
#include "e2e/ProgramProcess.h"

#include "app/ProgramEnd.h"
#include "e2e/EndWatch.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quillory::test {

ProgramProcess::ProgramProcess(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, arguments);
    // Without a started process there is no pid to follow: cpu_ stays null, cpuUse() returns zeros
    // and processors() returns one.
    if (process_.waitForStarted(10000))
        cpu_ = std::make_unique<ProcessTreeCpu>(process_.processId());
}

ProgramProcess::~ProgramProcess() {
    // Ending the program first means its end is always judged, never left running.
    if (isRunning())
        terminate();
    const QString faults = faultsOfTheEnd();
    if (!faults.isEmpty())
        ADD_FAILURE() << "the program did not end as expected:\n"
                      << faults.toStdString() << "--- its output ---\n"
                      << output_.toStdString();
}

QString ProgramProcess::output() {
    // readAll() drains what it reads, so each chunk is appended to keep the whole output.
    output_ += QString::fromUtf8(process_.readAll());
    return output_;
}

EndingProgram::CpuUse ProgramProcess::cpuUse() {
    return cpu_ ? cpu_->read() : CpuUse{};
}

int ProgramProcess::processors() {
    return cpu_ ? cpu_->processors() : 1;
}

std::chrono::steady_clock::time_point ProgramProcess::now() {
    return std::chrono::steady_clock::now();
}

void ProgramProcess::waitAtMost(std::chrono::milliseconds step) {
    process_.waitForFinished(int(step.count()));
}

int ProgramProcess::status() const {
    // Gives -1 for a kill after SIGTERM, a process still running or a crash; only a normal exit
    // gives its code.
    if (killed_ || process_.state() != QProcess::NotRunning ||
        process_.exitStatus() != QProcess::NormalExit)
        return -1;
    return process_.exitCode();
}

int ProgramProcess::terminate() {
    if (isRunning()) {
        process_.terminate();
        const EndWatch::Verdict verdict =
            EndWatch::waitForEnd(*this, EndWatch::Phase::Teardown, EndWatch::Bounds{}.teardown);
        // When the teardown overruns, the verdict's description is kept for the fault message, and
        // killed_ makes status() report -1.
        if (!verdict.ended) {
            overrun_ = EndWatch::describe(verdict);
            killed_ = true;
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Reading after the end collects the last lines the program printed.
    output();
    return status();
}

int ProgramProcess::waitForEnd(std::chrono::milliseconds bound) {
    // The verdict is not used here; status() tells whether the program ended.
    if (isRunning())
        EndWatch::waitForEnd(*this, EndWatch::Phase::Running, bound);
    output();
    return status();
}

QString ProgramProcess::sanitizerReport(const QString& output) {
    // The first line of a report: AddressSanitizer's, LeakSanitizer's and ThreadSanitizer's
    // "ERROR:" / "WARNING:" lines (a data race, a thread leak, a lock misused), any of them dying
    // on a signal, their closing summary, and UndefinedBehaviorSanitizer's "file:line:column:
    // runtime error:".
    static const QRegularExpression start(
        QStringLiteral("(?:ERROR|WARNING|FATAL): \\w+Sanitizer|\\w+Sanitizer:DEADLYSIGNAL|"
                       "SUMMARY: \\w+Sanitizer|: runtime error: "));
    const QRegularExpressionMatch match = start.match(output);
    if (!match.hasMatch())
        return {};
    // The report starts at the beginning of the matched line. When the match is on the first line,
    // lastIndexOf gives -1 and the cut starts at 0; "==7==ERROR: AddressSanitizer" keeps its
    // "==7==" prefix.
    const qsizetype line = output.lastIndexOf(QLatin1Char('\n'), match.capturedStart()) + 1;
    return output.mid(line);
}

QString ProgramProcess::faultOfStatus(int status, int expected) {
    if (status == expected)
        return {};
    static const struct {
        int status;
        const char* meaning;
    } meanings[] = {
        {ProgramEnd::normalStatus, "it ended normally"},
        {ProgramEnd::leakStatus, "its leak check found memory that nothing points to"},
        {ProgramEnd::sanitizerStopStatus, "a sanitizer stopped it"},
        {ProgramEnd::unexpectedExitStatus, "something called exit() instead of asking it to end"},
        {ProgramEnd::displayLostStatus, "it lost its X display"},
    };
    QString meaning = QStringLiteral("it ended with a status it never gives");
    // An unknown status keeps the default meaning.
    for (const auto& known : meanings) {
        if (known.status == status)
            meaning = QString::fromLatin1(known.meaning);
    }
    return QStringLiteral("%1 (status %2, expected %3)").arg(meaning).arg(status).arg(expected);
}

QString ProgramProcess::faultsOfTheEnd() {
    output();
    QString faults;
    // A failed start is reported alone, since no other fault means anything then.
    if (process_.error() == QProcess::FailedToStart)
        return QStringLiteral("it did not start: %1\n").arg(process_.errorString());
    // At most one fault of the end itself is reported: still running, killed, crashed or a wrong
    // status, in that order of precedence.
    if (isRunning())
        faults += QStringLiteral("it still runs\n");
    else if (killed_)
        faults += QStringLiteral("it was killed after SIGTERM: %1\n").arg(overrun_);
    else if (process_.exitStatus() == QProcess::CrashExit)
        faults += QStringLiteral("it ended by signal %1\n").arg(process_.exitCode());
    else if (const QString fault = faultOfStatus(process_.exitCode(), expectedStatus_);
             !fault.isEmpty())
        faults += fault + u'\n';
    // A report counts as a fault on its own, even after a normal end, unless the test expects a
    // sanitizer stop.
    const bool reportExpected = expectedStatus_ == ProgramEnd::sanitizerStopStatus;
    if (!reportExpected && !sanitizerReport(output_).isEmpty())
        faults += QStringLiteral("it printed a sanitizer report\n");
    return faults;
}

} // namespace quillory::test
