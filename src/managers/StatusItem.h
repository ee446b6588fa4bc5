#pragma once

// Temporary: the status item interface moved to platform/, the layer of the tray that implements
// it. This header only keeps managers/MenuBarManager.h building until that file includes
// "platform/StatusItem.h"; then delete it.
#include "platform/StatusItem.h"
