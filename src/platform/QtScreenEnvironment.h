#pragma once

#include "common/ScreenEnvironment.h"

namespace quillory {

// The screens Qt knows (QGuiApplication::screens) and the pointer (QCursor::pos).
class QtScreenEnvironment : public ScreenEnvironment {
public:
    QList<ScreenDescription> screens() const override;
    std::optional<ScreenDescription> mainScreen() const override;
    QPointF cursorPosition() const override;
    Subscription observeScreenChanges(std::function<void()> changed) override;
};

} // namespace quillory
