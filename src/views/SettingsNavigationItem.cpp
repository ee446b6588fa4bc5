/*
 * Backs each navigation item with a row of a fixed table indexed by the enum value, so the table
 * rows must stay in enum order. Lookups by title or key scan allCases() in sidebar order and
 * return none when nothing matches.
 */
#include "views/SettingsNavigationItem.h"

namespace quillory {

namespace {
struct Row {
    const char* key;
    const char* title;
    const char* icon;
    bool receivesSettingsManager;
};

constexpr std::array<Row, 8> kRows{{
    {"about", "Quilloryとは", "info.circle", false},
    {"settings", "設定", "gear", true},
    {"sound", "サウンド", "speaker.wave.2", true},
    {"shortcuts", "ショートカット", "command", true},
    {"dictionary", "辞書", "text.book.closed", false},
    {"replacement", "置換", "arrow.right.arrow.left", false},
    {"customInstructions", "カスタム指示", "doc.text", false},
    {"history", "履歴", "clock", true},
}};
} // namespace

const std::array<SettingsNavigationItem, 8>& SettingsNavigationItem::allCases() {
    // Built once on first call as a function-local static; its order matches both the enum and the
    // table.
    static const std::array<SettingsNavigationItem, 8> cases{
        about, settings, sound, shortcuts, dictionary, replacement, customInstructions, history};
    return cases;
}

std::optional<SettingsNavigationItem>
SettingsNavigationItem::fromRawValue(const QString& rawValue) {
    for (const auto& item : allCases()) {
        if (item.rawValue() == rawValue)
            return item;
    }
    return std::nullopt;
}

QString SettingsNavigationItem::rawValue() const {
    // Titles are not ASCII, so they are decoded as UTF-8; key() and icon() read their ASCII text
    // as Latin-1.
    return QString::fromUtf8(kRows[value_].title);
}

QString SettingsNavigationItem::icon() const {
    return QString::fromLatin1(kRows[value_].icon);
}

QString SettingsNavigationItem::key() const {
    return QString::fromLatin1(kRows[value_].key);
}

std::optional<SettingsNavigationItem> SettingsNavigationItem::fromKey(const QString& key) {
    for (const auto& item : allCases()) {
        if (item.key() == key)
            return item;
    }
    return std::nullopt;
}

bool SettingsNavigationItem::receivesSettingsManager() const {
    return kRows[value_].receivesSettingsManager;
}

} // namespace quillory
