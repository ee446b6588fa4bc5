#pragma once

#include "common/Subscription.h"

#include <QStringList>

#include <functional>

namespace quillory {

// Which global shortcuts the system refused, as the shortcuts page reaches it: the field prefixes
// ("hotkey", "handsFreeHotkey", "lastTranscriptionHotkey") of the shortcuts whose current
// combination another program holds. Called at once and on every change; main thread only.
class ShortcutRegistrationPort {
public:
    virtual ~ShortcutRegistrationPort() = default;

    [[nodiscard]] virtual Subscription
    subscribeRefused(std::function<void(const QStringList&)> onChange) = 0;
};

} // namespace quillory
