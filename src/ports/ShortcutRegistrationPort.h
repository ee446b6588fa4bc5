#pragma once

#include "common/Subscription.h"

#include "models/ShortcutFault.h"

#include <QMap>
#include <QString>

#include <functional>

namespace quillory {

// Which global shortcuts the desktop refused, as the settings pages reach it: by the field prefix
// of each refused shortcut ("hotkey", "handsFreeHotkey", "lastTranscriptionHotkey"), why
// (ShortcutFault::HeldByAnotherProgram or ShortcutFault::KeyNotInLayout). Called at once and on
// every change; main thread only.
class ShortcutRegistrationPort {
public:
    virtual ~ShortcutRegistrationPort() = default;

    [[nodiscard]] virtual Subscription
    subscribeRefused(std::function<void(const QMap<QString, ShortcutFault>&)> onChange) = 0;
};

} // namespace quillory
