#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// Geometry shared by the settings window, its sidebar, the shared controls and the pages, in
// points (one point is one device-independent pixel here).
//
// QML reads them from the singleton (`SettingsLayout.sidebarWidth`), an instance that holds
// nothing: moc reads a MEMBER through the instance, which for a static member is the constant.
class SettingsLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double sidebarWidth MEMBER sidebarWidth CONSTANT)
    Q_PROPERTY(double mainContentPadding MEMBER mainContentPadding CONSTANT)
    Q_PROPERTY(double cardBorderRadius MEMBER cardBorderRadius CONSTANT)
    Q_PROPERTY(double cardPadding MEMBER cardPadding CONSTANT)
    Q_PROPERTY(double sectionSpacing MEMBER sectionSpacing CONSTANT)
    Q_PROPERTY(double windowWidth MEMBER windowWidth CONSTANT)
    Q_PROPERTY(double windowHeight MEMBER windowHeight CONSTANT)
    Q_PROPERTY(double windowMinWidth MEMBER windowMinWidth CONSTANT)
    Q_PROPERTY(double windowMinHeight MEMBER windowMinHeight CONSTANT)
    Q_PROPERTY(double windowMaxWidth MEMBER windowMaxWidth CONSTANT)
    Q_PROPERTY(double windowMaxHeight MEMBER windowMaxHeight CONSTANT)

public:
    using QObject::QObject;

    static constexpr double sidebarWidth = 200;
    static constexpr double mainContentPadding = 36;
    static constexpr double cardBorderRadius = 12;
    static constexpr double cardPadding = 24;
    static constexpr double sectionSpacing = 18;
    static constexpr double windowWidth = 980;
    static constexpr double windowHeight = 720;
    static constexpr double windowMinWidth = 960;
    static constexpr double windowMinHeight = 500;
    static constexpr double windowMaxWidth = 1400;
    static constexpr double windowMaxHeight = 1000;
};

} // namespace quillory
