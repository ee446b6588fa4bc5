/*
 * Adapts the update manager to the update check port: state() copies the manager's getters into
 * one record, subscribe() forwards its checking and last-check change signals to a callback, and
 * checkForUpdates() passes the request straight on.
 */
#include "app/UpdateCheckBridge.h"

#include "update/UpdateManager.h"

#include <QObject>

namespace quillory {

UpdateCheckState UpdateCheckBridge::state() const {
    UpdateCheckState state;
    state.isChecking = manager_.isCheckingForUpdates();
    state.canCheck = manager_.canCheckForUpdates();
    state.currentVersion = manager_.currentVersion();
    state.lastCheck = manager_.lastUpdateCheck();
    state.lastFailure = manager_.lastCheckFailure();
    state.hasFeed = manager_.hasUpdateFeed();
    return state;
}

Subscription UpdateCheckBridge::subscribe(std::function<void()> onChange) {
    // A context object of its own: the connections end with the subscription.
    auto* context = new QObject();
    QObject::connect(&manager_, &UpdateManager::isCheckingForUpdatesChanged, context, onChange);
    QObject::connect(&manager_, &UpdateManager::lastUpdateCheckChanged, context, onChange);
    // Deleting the context disconnects both connections made with it.
    return Subscription([context] { delete context; });
}

void UpdateCheckBridge::checkForUpdates() {
    manager_.checkForUpdates();
}

} // namespace quillory
