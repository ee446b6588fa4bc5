#include "e2e/ProgramProcess.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quillory::test {

ProgramProcess::ProgramProcess(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, arguments);
    process_.waitForStarted(10000);
}

ProgramProcess::~ProgramProcess() {
    if (isRunning())
        terminate();
    const QString faults = faultsOfTheEnd();
    if (!faults.isEmpty())
        ADD_FAILURE() << "the program did not end as expected:\n"
                      << faults.toStdString() << "--- its output ---\n"
                      << output_.toStdString();
}

QString ProgramProcess::output() {
    output_ += QString::fromUtf8(process_.readAll());
    return output_;
}

int ProgramProcess::status() const {
    if (killed_ || process_.state() != QProcess::NotRunning ||
        process_.exitStatus() != QProcess::NormalExit)
        return -1;
    return process_.exitCode();
}

int ProgramProcess::terminate(std::chrono::milliseconds bound) {
    if (isRunning()) {
        process_.terminate();
        if (!process_.waitForFinished(int(bound.count()))) {
            killed_ = true;
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    output();
    return status();
}

int ProgramProcess::waitForEnd(std::chrono::milliseconds bound) {
    process_.waitForFinished(int(bound.count()));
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
    const qsizetype line = output.lastIndexOf(QLatin1Char('\n'), match.capturedStart()) + 1;
    return output.mid(line);
}

QString ProgramProcess::faultsOfTheEnd() {
    output();
    QString faults;
    if (process_.error() == QProcess::FailedToStart)
        return QStringLiteral("it did not start: %1\n").arg(process_.errorString());
    if (isRunning())
        faults += QStringLiteral("it still runs\n");
    else if (killed_)
        faults += QStringLiteral("it did not end after SIGTERM and was killed\n");
    else if (process_.exitStatus() == QProcess::CrashExit)
        faults += QStringLiteral("it ended by signal %1\n").arg(process_.exitCode());
    else if (process_.exitCode() != expectedStatus_)
        faults += QStringLiteral("it ended with status %1, expected %2\n")
                      .arg(process_.exitCode())
                      .arg(expectedStatus_);
    if (!sanitizerReport(output_).isEmpty())
        faults += QStringLiteral("it printed a sanitizer report\n");
    return faults;
}

} // namespace quillory::test
