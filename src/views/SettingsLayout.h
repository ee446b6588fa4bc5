#pragma once

namespace quillory {

// Geometry shared by the settings window, its sidebar, the shared controls and the pages, in
// points (one point is one device-independent pixel here).
struct SettingsLayout {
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
