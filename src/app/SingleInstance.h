#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace quillory {

// One running program per user: the first process listens on a private local socket; a later
// one tells it to open its settings window (what a click on a Dock icon does elsewhere) and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);

    // True when this process is the one that runs; false after handing over to a running one.
    bool claim();
    // Stops listening and removes the socket, so that nothing of this run stays behind (the
    // program leaves without running destructors).
    void release();
    static QString defaultName();

signals:
    void activationRequested();

private:
    QString name_;
    QLocalServer server_;
};

} // namespace quillory
