#pragma once

#include "common/Subscription.h"

#include <QRectF>

#include <functional>

namespace quillory {

// A window whose position is followed: its frame in global coordinates and a way to hear about
// its moves (by the user or by the program).
class TrackedWindow {
public:
    virtual ~TrackedWindow() = default;
    virtual QRectF frame() const = 0;
    [[nodiscard]] virtual Subscription observeMoves(std::function<void()> moved) = 0;
};

} // namespace quillory
