#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace quillory::test {

// One run of the program, judged at its end: the current test fails unless the program ended
// with the status the test expects (0 unless it says otherwise), by itself or by SIGTERM, and
// printed no sanitizer report. The destructor sends that SIGTERM if the program still runs, as
// the end of the session does, so no test that starts the program can leave its end unread.
//
// The status alone would say too little: the program leaves by _exit, which skips the
// sanitizers' checks at exit (it makes the leak check itself, after a whole teardown, and then
// ends with 23); AddressSanitizer and UndefinedBehaviorSanitizer stop it with
// status 1, the same as a lost display; a report without a stop changes no status at all. So
// the output is read for a report as well.
class ProgramProcess {
public:
    // Starts `program`: the program itself, or a script that replaces itself with it.
    ProgramProcess(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool isRunning() const { return process_.state() == QProcess::Running; }
    qint64 processId() const { return process_.processId(); }
    // Everything it printed so far, standard output and error together.
    QString output();
    // The status the test expects the program to end with from now on.
    void expectStatus(int status) { expectedStatus_ = status; }

    // Sends SIGTERM and waits up to `bound` for the end (then kills it): the exit status, -1 for
    // a signal or a hang.
    int terminate(std::chrono::milliseconds bound = std::chrono::seconds(15));
    // Waits up to `bound` for it to end by itself: the exit status, -1 for a signal or while it
    // still runs.
    int waitForEnd(std::chrono::milliseconds bound);

    // The sanitizer report in `output`, from its first line to the end; empty when there is none.
    static QString sanitizerReport(const QString& output);
    // What is wrong with how the program ended, one reason a line; empty when nothing is.
    QString faultsOfTheEnd();

private:
    int status() const;

    QProcess process_;
    QString output_;
    int expectedStatus_ = 0;
    bool killed_ = false;
};

} // namespace quillory::test
