#pragma once

// Temporary: the Escape monitor moved to platform/, beside the key monitor provider it stands
// on. This header only keeps app/AppDelegate.cpp building until that file includes
// "platform/EscapeKeyMonitor.h"; then delete it (scripts/check-layers.sh lists it until then).
#include "platform/EscapeKeyMonitor.h"
