#pragma once

#include "common/Subscription.h"
#include "models/OllamaConnectionStatus.h"
#include "models/OllamaModel.h"

#include <QList>

#include <functional>

namespace quillory {

// The local language-model server as the custom-instruction page and its setup guide see it: the
// status of the last check, the installed models, and the two ways of checking again. Completions
// may come after the page is gone; the caller guards against that. Main thread only.
class OllamaConnectionPort {
public:
    virtual ~OllamaConnectionPort() = default;

    // Each calls back at once with the current value and then on every change.
    [[nodiscard]] virtual Subscription
    subscribeStatus(std::function<void(const OllamaConnectionStatus&)> onChange) = 0;
    [[nodiscard]] virtual Subscription
    subscribeModels(std::function<void(const QList<OllamaModel>&)> onChange) = 0;

    // Passes through `checking`; an absent server empties the model list.
    virtual void checkConnection(std::function<void()> done) = 0;
    // Skips `checking`; an absent server keeps the model list. `done` gets whether it answered.
    virtual void testConnection(std::function<void(bool connected)> done) = 0;
};

} // namespace quillory
