#pragma once

#include "common/ScreenDescription.h"
#include "common/Subscription.h"

#include <QList>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

namespace quillory {

// The screens and the pointer, as the window placement reads them. The real one asks Qt
// (platform/QtScreenEnvironment); tests give fake screens and move a fake pointer.
class ScreenEnvironment {
public:
    virtual ~ScreenEnvironment() = default;
    // All screens in the system's order; the first is the primary one.
    virtual QList<ScreenDescription> screens() const = 0;
    // The screen the system considers main, if any.
    virtual std::optional<ScreenDescription> mainScreen() const = 0;
    // The pointer in global coordinates.
    virtual QPointF cursorPosition() const = 0;
    // Calls `changed` on the main thread whenever a screen is added or removed, until the
    // subscription ends.
    virtual Subscription observeScreenChanges(std::function<void()> changed) = 0;

    // The program's real screens.
    static std::shared_ptr<ScreenEnvironment> system();
    // The first of `screens` whose whole frame holds `point` (edges right and below excluded).
    static std::optional<ScreenDescription>
    screenContaining(const QList<ScreenDescription>& screens, QPointF point);
};

} // namespace quillory
