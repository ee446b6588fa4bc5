#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace quillory::test {

// An X server of its own, for a test that ends it under the program (the harness's display
// serves this process too).
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay() { end(); }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Empty when the server could not start.
    const QString& name() const { return name_; }
    void end();
    // xdotool on this display; true when it succeeded.
    bool xdotool(const QStringList& arguments);

private:
    QProcess server_;
    QString name_;
};

} // namespace quillory::test
