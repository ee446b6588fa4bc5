/*
 * Forwards the statistics port's subscription and reload requests unchanged to the history
 * statistics provider held by reference.
 */
#include "app/UsageStatsBridge.h"

#include "managers/HistoryStatsProvider.h"

namespace quillory {

Subscription UsageStatsBridge::subscribeStats(std::function<void(const HistoryStats&)> onChange) {
    return provider_.subscribeStats(std::move(onChange));
}

void UsageStatsBridge::reloadStats() {
    provider_.reload();
}

} // namespace quillory
