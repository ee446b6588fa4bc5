#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillory {

// The settings pages in sidebar order. The raw value is the page's title as the sidebar shows
// it; the icon is a symbol name (SymbolIcons).
class SettingsNavigationItem {
public:
    enum Value {
        about,
        settings,
        sound,
        shortcuts,
        dictionary,
        replacement,
        customInstructions,
        history
    };

    constexpr SettingsNavigationItem(Value value)
        : value_(value) {}

    static const std::array<SettingsNavigationItem, 8>& allCases();
    // The item whose title is exactly `rawValue`; none for any other text.
    static std::optional<SettingsNavigationItem> fromRawValue(const QString& rawValue);

    Value value() const { return value_; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString icon() const;
    // The case name ("about", "customInstructions", ...), how QML names the item.
    QString key() const;
    static std::optional<SettingsNavigationItem> fromKey(const QString& key);
    // Whether the page edits the settings record and so receives the settings manager.
    bool receivesSettingsManager() const;

    constexpr bool operator==(const SettingsNavigationItem& other) const = default;

private:
    Value value_;
};

} // namespace quillory
