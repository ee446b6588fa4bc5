/*
 * Supplies the settings sidebar from static helpers. items() turns each SettingsNavigationItem
 * case, in allCases() order, into a map for the view, the colour helpers pick a fill from the dark
 * flag and the row's state, and titleOf maps a page key back to its title.
 */
#include "views/SettingsSidebarViewModel.h"

#include "common/AppInfo.h"
#include "views/Rgb.h"
#include "views/SettingsColors.h"
#include "views/SettingsNavigationItem.h"

#include <QVariantMap>

namespace quillory {

QVariantList SettingsSidebarViewModel::items() {
    QVariantList list;
    for (const auto& item : SettingsNavigationItem::allCases()) {
        list.append(QVariantMap{
            {QStringLiteral("key"), item.key()},
            {QStringLiteral("title"), item.rawValue()},
            {QStringLiteral("icon"), item.icon()},
            {QStringLiteral("receivesSettingsManager"), item.receivesSettingsManager()}});
    }
    return list;
}

QString SettingsSidebarViewModel::versionBadgeText() {
    return versionBadgeText(AppInfo::version());
}

QColor SettingsSidebarViewModel::sidebarBackground(bool dark) {
    return dark ? rgb(0.11, 0.11, 0.118) : rgb(0.973, 0.98, 0.988);
}

QColor SettingsSidebarViewModel::rowBackground(bool selected, bool hovered, bool dark) {
    // Selection is tested first, so a row that is both selected and hovered keeps the selected
    // fill.
    if (selected)
        return dark ? SettingsColors::primary.withOpacity(0.2).toQColor() : rgb(0.922, 0.961, 1.0);
    if (hovered)
        return dark ? rgb(1, 1, 1, 0.05) : rgb(0.953, 0.957, 0.965);
    // A row that is neither selected nor hovered gets fully transparent black.
    return rgb(0, 0, 0, 0);
}

QColor SettingsSidebarViewModel::badgeBackground(bool dark) {
    return dark ? rgb(1, 1, 1, 0.05 * 0.5) : rgb(0.953, 0.957, 0.965, 0.5);
}

QString SettingsSidebarViewModel::titleOf(const QString& key) {
    const auto item = SettingsNavigationItem::fromKey(key);
    // An unknown key gives an empty string.
    return item ? item->rawValue() : QString();
}

} // namespace quillory
