#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace quillory {

// Light or dark appearance, and the system colours that follow it. Qt 6.4 has no colour-scheme
// API, so the appearance is read from the application palette's window colour (a dark window
// means dark appearance) and can be forced, e.g. by tests and screenshots. QML reads the same
// process-wide object (`Appearance.isDark`), so a forced appearance reaches every window.
class Appearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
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
    // The process-wide instance; needs the QGuiApplication.
    static Appearance& shared();
    // The QML singleton of every engine: the shared instance, which no engine may delete.
    static Appearance* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    bool isDark() const;
    // nullopt follows the palette again.
    void setForcedDark(std::optional<bool> dark);

    // The rule behind isDark(): a window colour darker than mid-grey.
    static bool isDarkWindowColor(const QColor& window);

    QColor labelColor() const;
    QColor secondaryLabelColor() const;
    QColor separatorColor() const;
    QColor windowBackgroundColor() const;
    QColor controlBackgroundColor() const;
    QColor systemRed() const;
    QColor systemOrange() const;
    QColor systemGray() const;

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Appearance();
    void refresh();

    std::optional<bool> forced_;
    bool dark_ = false;
};

} // namespace quillory
