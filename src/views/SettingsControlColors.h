#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The colours of the settings pages' controls that differ between the light and the dark
// appearance: the page and card fill, the select-box field and the rows of its list. The QML
// singleton `SettingsControlColors`; the system colours that follow the appearance by themselves
// come from `Appearance`.
class SettingsControlColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Behind a page, and the fill of its cards: a card stands out by its outline only.
    Q_INVOKABLE static QColor pageBackground(bool dark);
};

} // namespace quillory
