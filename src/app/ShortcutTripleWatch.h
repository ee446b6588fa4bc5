#pragma once

#include "models/ShortcutTriple.h"

#include <optional>

namespace quillory {

// Follows one shortcut of the published settings record as a whole. The pages write a shortcut's
// key code, modifiers and tap count in separate assignments, so a delivered record may hold a
// triple only half written (the new key with the old modifiers): the watch only notes that the
// shortcut changed, and the triple is taken once the writes of the turn are done. The record's
// triple at subscription is taken as it is, so a shortcut that never changes never passes.
class ShortcutTripleWatch {
public:
    // The triple of each delivered record; true when it differs from the one taken last.
    bool noteChanged(const ShortcutTriple& triple) {
        if (!taken_) {
            taken_ = triple;
            return false;
        }
        return triple != *taken_;
    }
    // The triple the record settled on, when it differs from the one taken last: it is taken and
    // returned.
    std::optional<ShortcutTriple> take(const ShortcutTriple& settled) {
        if (taken_ == settled)
            return std::nullopt;
        taken_ = settled;
        return settled;
    }

private:
    std::optional<ShortcutTriple> taken_;
};

} // namespace quillory
