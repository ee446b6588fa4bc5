#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// What the settings sidebar shows and how it colours it: the pages in order, the row fills by
// selection, hover and appearance, the backgrounds that follow the appearance, and the version
// badge. The QML singleton `SettingsSidebarViewModel`.
class SettingsSidebarViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // [{ key, title, icon, receivesSettingsManager }] in sidebar order.
    Q_PROPERTY(QVariantList items READ items CONSTANT)
    Q_PROPERTY(QString versionBadgeText READ versionBadgeText CONSTANT)

public:
    using QObject::QObject;

    static QVariantList items();
    static QString versionBadgeText();
    static QString versionBadgeText(const QString& version) { return u'v' + version; }

    Q_INVOKABLE static QColor sidebarBackground(bool dark);
    // Selected over hovered over clear.
    Q_INVOKABLE static QColor rowBackground(bool selected, bool hovered, bool dark);
    Q_INVOKABLE static QColor badgeBackground(bool dark);
    // The title of a page key, for the window's log lines and the placeholder pages.
    Q_INVOKABLE static QString titleOf(const QString& key);
};

} // namespace quillory
