#pragma once

#include "common/Scheduler.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The one step counter behind the pill's processing dots and turning loading symbol: every
// 0.3 s while `busy`, dotIndex moves on by one, modulo 4. start() while running changes nothing,
// so repeated state changes (each loading step) never add a second timer; the first tick that
// finds the pill no longer busy stops it. Runs on the main scheduler.
class LoadingDotStepper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    Q_PROPERTY(int dotIndex READ dotIndex NOTIFY dotIndexChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr double interval = 0.3;
    static constexpr int steps = 4;

    explicit LoadingDotStepper(QObject* parent = nullptr);
    ~LoadingDotStepper() override;

    bool busy() const { return busy_; }
    void setBusy(bool busy);
    int dotIndex() const { return dotIndex_; }
    bool running() const { return timer_.isValid(); }

    Q_INVOKABLE void start();

signals:
    void busyChanged();
    void dotIndexChanged();
    void runningChanged();

private:
    void schedule();

    bool busy_ = false;
    int dotIndex_ = 0;
    TimerHandle timer_;
};

} // namespace quillory
