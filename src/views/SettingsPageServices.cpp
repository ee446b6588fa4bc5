#include "views/SettingsPageServices.h"

namespace quillory {

SettingsPageServices::SettingsPageServices(SettingsManager& settingsManager, QObject* parent)
    : QObject(parent)
    , settingsManager_(&settingsManager) {}

} // namespace quillory
