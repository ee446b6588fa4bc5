#pragma once

#include "models/AppSettings.h"

#include <array>

namespace quillory {

// What loading a stored record makes of its three shortcuts. A shortcut that cannot be read whole,
// or whose key code names no key a shortcut can be made of, gets its default back, and a tap
// count outside 1-3 is brought into that range. No two shortcuts may hold one combination (the
// grab is the same whatever the tap counts): a shortcut whose default another one holds, or the
// later of two stored shortcuts on one combination, is left without a shortcut, and a note for its
// row says which shortcut holds the combination. Every change is listed in `repairs`.
class ShortcutRepair {
public:
    // `readable`, in the order of allShortcutSlots: whether all three values of the shortcut
    // could be read (an unreadable one is already listed in repairs.unreadable).
    static void repair(AppSettings& settings, const std::array<bool, 3>& readable,
                       AppSettings::Repairs& repairs);
};

} // namespace quillory
