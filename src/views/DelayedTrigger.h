#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// Fires `delay` seconds after every call of schedule(): calls in quick succession each get a
// firing of their own, none is merged or put off by a later one (a timer restarted on every call
// would never fire while the calls come faster than the delay). A firing that comes due after
// the object is gone does nothing. Runs on the main scheduler.
class DelayedTrigger : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double delay READ delay WRITE setDelay NOTIFY delayChanged)

public:
    using QObject::QObject;

    double delay() const { return delay_; }
    void setDelay(double seconds);

    Q_INVOKABLE void schedule();

signals:
    void delayChanged();
    void fired();

private:
    double delay_ = 0;
};

} // namespace quillory
