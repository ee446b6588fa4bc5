#pragma once

#include "models/ShortcutSlot.h"

#include <QString>

namespace quillory {

// Why loading the stored settings left a shortcut without a combination, as its row says it.
struct ShortcutNote {
    ShortcutSlot slot;
    QString message;

    bool operator==(const ShortcutNote&) const = default;
};

} // namespace quillory
