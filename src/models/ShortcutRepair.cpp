/*
 * Repairs the three shortcuts of a freshly loaded record in three passes over the slots. The first
 * pass resets any shortcut that could not be read, or whose key code is unknown, to its default.
 * The second pass settles shared combinations so that only one slot keeps each. The third pass
 * writes every change into `repairs` and clamps stored tap counts. The stored values are copied
 * before the first pass so that the messages can quote what was on disk.
 */
#include "models/ShortcutRepair.h"

#include "models/ShortcutRules.h"
#include "models/ShortcutText.h"
#include "models/StoredKeyCodes.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quillory {

namespace {

// Why a shortcut holds what it holds after the first pass. Value-initialising an array of these
// gives Stored, the first enumerator.
enum class Origin {
    Stored,     // kept as stored
    Unreadable, // given its default: a value could not be read
    UnknownKey, // given its default: the key code names no key
};

// The JSON key of one of the slot's fields: "hotkey" + "KeyRaw".
QString jsonKey(ShortcutSlot slot, const char* suffix) {
    return shortcutField(slot) + QLatin1String(suffix);
}

QString quoted(const QString& key) {
    return QLatin1Char('"') + key + QLatin1Char('"');
}

// What becomes of a shortcut that could not stay as stored, after the reason.
QString outcome(const std::optional<ShortcutSlot>& holder) {
    // With a holder, the shortcut was cleared because its default clashed with the holder's
    // combination; without one, its default stays.
    if (holder)
        return QStringLiteral("既定のショートカットは「%1」で使用中のため、このショートカットは"
                              "設定なしにします")
            .arg(shortcutTitle(*holder));
    return QStringLiteral("このショートカットは既定に戻します");
}

} // namespace

void ShortcutRepair::repair(AppSettings& s, const std::array<bool, 3>& readable,
                            AppSettings::Repairs& repairs) {
    std::array<Origin, 3> origins{};
    std::array<ShortcutTriple, 3> stored{};
    for (std::size_t i = 0; i < allShortcutSlots.size(); ++i) {
        const ShortcutSlot slot = allShortcutSlots[i];
        // Copied before any reset, so the third pass can still quote the stored key code and tap
        // count.
        stored[i] = shortcutTriple(slot, s);
        if (!readable[i])
            origins[i] = Origin::Unreadable;
        else if (!StoredKeyCodes::isShortcutKey(stored[i].keyCode))
            origins[i] = Origin::UnknownKey;
        // The whole default triple is taken (key, modifiers and tap count together), even when
        // only one field was bad.
        if (origins[i] != Origin::Stored)
            setShortcutTriple(slot, s, shortcutTriple(slot, AppSettings::defaults()));
    }

    // Who keeps a combination two shortcuts share: a stored one before one given its default
    // (the defaults differ from each other), and among stored ones the first.
    std::vector<std::size_t> order;
    // Example: origins {Stored, UnknownKey, Stored} give order {0, 2, 1}, so slot 1's default can
    // only lose to a stored shortcut.
    for (const bool wantStored : {true, false}) {
        for (std::size_t i = 0; i < origins.size(); ++i) {
            if ((origins[i] == Origin::Stored) == wantStored)
                order.push_back(i);
        }
    }
    std::array<std::optional<ShortcutSlot>, 3> holders{};
    std::vector<std::size_t> kept;
    for (const std::size_t i : order) {
        const ShortcutTriple mine = shortcutTriple(allShortcutSlots[i], s);
        // Searches only the slots already kept. An empty shortcut never matches in
        // sameCombination, so empty slots are always kept and never clash.
        const auto holder = std::find_if(kept.begin(), kept.end(), [&](std::size_t k) {
            return ShortcutRules::sameCombination(mine, shortcutTriple(allShortcutSlots[k], s));
        });
        if (holder == kept.end()) {
            kept.push_back(i);
            continue;
        }
        holders[i] = allShortcutSlots[*holder];
        // Key code 0 with no modifiers is the empty shortcut, and tap count 1 keeps the triple in
        // range.
        setShortcutTriple(allShortcutSlots[i], s, ShortcutTriple{0, 0, 1});
        repairs.shortcutNotes.push_back(
            {allShortcutSlots[i], ShortcutRules::clashMessage(*holders[i])});
    }

    for (std::size_t i = 0; i < allShortcutSlots.size(); ++i) {
        const ShortcutSlot slot = allShortcutSlots[i];
        const QString keyName = jsonKey(slot, "KeyRaw");
        switch (origins[i]) {
        case Origin::Unreadable:
            // An unreadable shortcut may have several listed fields; each entry naming one of its
            // three keys gets the outcome appended.
            for (AppSettings::Repair& repair : repairs.unreadable) {
                if (repair.key == keyName || repair.key == jsonKey(slot, "ModifiersRaw") ||
                    repair.key == jsonKey(slot, "TapCount"))
                    repair.description += QStringLiteral("。") + outcome(holders[i]);
            }
            continue;
        case Origin::UnknownKey:
            repairs.replaced.push_back({keyName, QStringLiteral("%1の値 %2 はキーではありません。")
                                                         .arg(quoted(keyName))
                                                         .arg(stored[i].keyCode) +
                                                     outcome(holders[i])});
            continue;
        case Origin::Stored:
            break;
        }
        // A stored shortcut that lost a clash is reported here and skips the tap check, because
        // its triple is already the empty one.
        if (holders[i]) {
            repairs.replaced.push_back(
                {keyName,
                 QStringLiteral("%1の組み合わせ %2 は「%3」と同じです。このショートカットは"
                                "設定なしにします")
                     .arg(quoted(keyName),
                          ShortcutText::combination(stored[i].keyCode, stored[i].modifiers),
                          shortcutTitle(*holders[i]))});
            continue;
        }
        // The capture control records 1, 2 or 3 taps; other counts would never fire.
        const std::int64_t taps = stored[i].tapCount;
        // Example: a stored count of 5 becomes 3 and 0 becomes 1, each with a replaced entry; 2
        // passes unchanged.
        const std::int64_t clamped = std::clamp<std::int64_t>(taps, 1, 3);
        if (taps != clamped) {
            const QString tapKey = jsonKey(slot, "TapCount");
            repairs.replaced.push_back(
                {tapKey, QStringLiteral("%1の値 %2 は使えません。%3 にします")
                             .arg(quoted(tapKey))
                             .arg(taps)
                             .arg(clamped)});
            ShortcutTriple triple = shortcutTriple(slot, s);
            triple.tapCount = clamped;
            setShortcutTriple(slot, s, triple);
        }
    }
}

} // namespace quillory
