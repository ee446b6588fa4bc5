#pragma once

#include "common/UISize.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// Registers UISize, which lives in common beside its other user, as the QML singleton `UISize`:
// the module's type registration reads the headers of views only.
struct UISizeForeign {
    Q_GADGET
    QML_FOREIGN(quillory::UISize)
    QML_NAMED_ELEMENT(UISize)
    QML_SINGLETON
};

} // namespace quillory
