#pragma once

#include "views/Fonts.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The UI family as seen from QML (`font.family: Fonts.family`).
class FontsSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Fonts)
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)

public:
    using QObject::QObject;

    QString family() const { return Fonts::uiFamily(); }
    QString monospaceFamily() const { return Fonts::monospaceFamily(); }
};

} // namespace quillory
