#pragma once

#include "models/ShortcutTriple.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quillory {

// Follows one shortcut of the published settings record the way its three fields combine: each
// record delivers the key code, the modifiers and the tap count one after the other; once all
// three have arrived every further field yields a combination of the latest three. The first
// combination (formed at subscription) is skipped and a combination equal to the last one passed
// is dropped. So the handler runs for every record that changes the triple, and once on the
// first record after start-up.
class ShortcutTripleWatch {
public:
    // Calls `handler` with each combination of `triple`'s fields that passes, in order.
    template <typename Handler> void deliver(const ShortcutTriple& triple, Handler&& handler) {
        for (int field = 0; field < 3; ++field) {
            if (field == 0)
                current_.keyCode = triple.keyCode;
            else if (field == 1)
                current_.modifiers = triple.modifiers;
            else
                current_.tapCount = triple.tapCount;
            if (fieldsSeen_ < 3) {
                ++fieldsSeen_; // the third one forms the combination made at subscription
                continue;
            }
            if (lastPassed_ && *lastPassed_ == current_)
                continue;
            lastPassed_ = current_;
            handler(current_);
        }
    }

private:
    ShortcutTriple current_;
    int fieldsSeen_ = 0;
    std::optional<ShortcutTriple> lastPassed_;
};

} // namespace quillory
