/*
 * Runs an Xvfb server of its own and learns its display name from the server's own report. xdotool
 * is then run against that display, and end() kills the server; name_ stays empty when no report
 * arrived.
 */
#include "e2e/PrivateDisplay.h"

#include <QProcessEnvironment>
#include <QTest>

namespace quillory::test {

PrivateDisplay::PrivateDisplay() {
    // It writes its display number to the descriptor given: standard output.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-displayfd"),
                   QStringLiteral("1")});
    // Waits up to 10 s for the start and 30 s for the first line, which is the bare display
    // number: "99" becomes ":99".
    if (server_.waitForStarted(10000) &&
        QTest::qWaitFor([this] { return server_.canReadLine(); }, 30000))
        name_ = ':' + QString::fromLatin1(server_.readLine().trimmed());
}

void PrivateDisplay::end() {
    server_.kill();
    server_.waitForFinished(10000);
}

bool PrivateDisplay::xdotool(const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // xdotool finds its display only through DISPLAY, so this overrides the one the test process
    // inherited.
    env.insert(QStringLiteral("DISPLAY"), name_);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    // A run that hangs past 30 s or crashes counts as failed, as does a nonzero exit.
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

} // namespace quillory::test
