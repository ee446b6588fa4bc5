/*
 * Publishes all eleven SettingsLayout constants to QML under the singleton name SettingsLayout as
 * constant properties. Each getter returns the compile-time value from SettingsLayout, so a size
 * changes only there and this object keeps no state.
 */
#pragma once

#include "views/SettingsLayout.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// SettingsLayout as seen from QML (`SettingsLayout.sidebarWidth`).
class SettingsLayoutSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsLayout)
    QML_SINGLETON
    Q_PROPERTY(double sidebarWidth READ sidebarWidth CONSTANT)
    Q_PROPERTY(double mainContentPadding READ mainContentPadding CONSTANT)
    Q_PROPERTY(double cardBorderRadius READ cardBorderRadius CONSTANT)
    Q_PROPERTY(double cardPadding READ cardPadding CONSTANT)
    Q_PROPERTY(double sectionSpacing READ sectionSpacing CONSTANT)
    Q_PROPERTY(double windowWidth READ windowWidth CONSTANT)
    Q_PROPERTY(double windowHeight READ windowHeight CONSTANT)
    Q_PROPERTY(double windowMinWidth READ windowMinWidth CONSTANT)
    Q_PROPERTY(double windowMinHeight READ windowMinHeight CONSTANT)
    Q_PROPERTY(double windowMaxWidth READ windowMaxWidth CONSTANT)
    Q_PROPERTY(double windowMaxHeight READ windowMaxHeight CONSTANT)

public:
    using QObject::QObject;

    double sidebarWidth() const { return SettingsLayout::sidebarWidth; }
    double mainContentPadding() const { return SettingsLayout::mainContentPadding; }
    double cardBorderRadius() const { return SettingsLayout::cardBorderRadius; }
    double cardPadding() const { return SettingsLayout::cardPadding; }
    double sectionSpacing() const { return SettingsLayout::sectionSpacing; }
    // The starting size 980 by 720 lies inside the bounds below: the width only 20 points above
    // its minimum of 960, the height 220 above its minimum of 500.
    double windowWidth() const { return SettingsLayout::windowWidth; }
    double windowHeight() const { return SettingsLayout::windowHeight; }
    double windowMinWidth() const { return SettingsLayout::windowMinWidth; }
    double windowMinHeight() const { return SettingsLayout::windowMinHeight; }
    // The maximum, 1400 by 1000, lets the window grow at most 420 points wider and 280 taller than
    // its starting size.
    double windowMaxWidth() const { return SettingsLayout::windowMaxWidth; }
    double windowMaxHeight() const { return SettingsLayout::windowMaxHeight; }
};

} // namespace quillory
