/*
 * Each QML engine makes its own instance of this stateless wrapper, which holds nothing of its
 * own. Every getter forwards to Appearance::shared(), so all engines and windows see the same
 * light or dark state and the same colours. The shared object's changed signal is relayed as this
 * object's changed. That relay makes every NOTIFY binding in every engine re-read at once when the
 * appearance flips or is forced.
 */
#pragma once

#include "views/Appearance.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The shared Appearance as seen from QML (`Appearance.isDark`); one per engine, all reading the
// same process-wide state.
class AppearanceSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Appearance)
    QML_SINGLETON
    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    Q_PROPERTY(QColor labelColor READ labelColor NOTIFY changed)
    Q_PROPERTY(QColor secondaryLabelColor READ secondaryLabelColor NOTIFY changed)
    Q_PROPERTY(QColor separatorColor READ separatorColor NOTIFY changed)
    Q_PROPERTY(QColor windowBackgroundColor READ windowBackgroundColor NOTIFY changed)
    Q_PROPERTY(QColor controlBackgroundColor READ controlBackgroundColor NOTIFY changed)
    Q_PROPERTY(QColor systemRed READ systemRed NOTIFY changed)
    Q_PROPERTY(QColor systemOrange READ systemOrange NOTIFY changed)
    Q_PROPERTY(QColor systemGray READ systemGray NOTIFY changed)

public:
    explicit AppearanceSingleton(QObject* parent = nullptr)
        : QObject(parent) {
        // This is a signal-to-signal connection with this object as receiver, so it is dropped
        // automatically when an engine destroys its instance.
        connect(&Appearance::shared(), &Appearance::changed, this, &AppearanceSingleton::changed);
    }

    // Each read goes to the shared object, so no value here can lag behind it.
    bool isDark() const { return Appearance::shared().isDark(); }
    QColor labelColor() const { return Appearance::shared().labelColor(); }
    QColor secondaryLabelColor() const { return Appearance::shared().secondaryLabelColor(); }
    QColor separatorColor() const { return Appearance::shared().separatorColor(); }
    QColor windowBackgroundColor() const { return Appearance::shared().windowBackgroundColor(); }
    QColor controlBackgroundColor() const { return Appearance::shared().controlBackgroundColor(); }
    QColor systemRed() const { return Appearance::shared().systemRed(); }
    QColor systemOrange() const { return Appearance::shared().systemOrange(); }
    QColor systemGray() const { return Appearance::shared().systemGray(); }

signals:
    // This one signal covers every property, because all of them derive from the single dark flag.
    void changed();
};

} // namespace quillory
