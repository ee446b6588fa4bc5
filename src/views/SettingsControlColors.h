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
    // The field of a select box (and of the microphone and model boxes); the stroke does not
    // change with hovering.
    Q_INVOKABLE static QColor fieldFill(bool hovered, bool dark);
    Q_INVOKABLE static QColor fieldStroke(bool dark);
    // A row of a select box's list: the chosen one highlighted, the others clear.
    Q_INVOKABLE static QColor listRowFill(bool selected, bool dark);
    // The popover behind a select box's list (its chrome is ours to choose).
    Q_INVOKABLE static QColor popoverBackground(bool dark);
    // The neutral fill of tiles and chips (white at 5 % in dark, a light grey in light), drawn
    // at `opacity`.
    Q_INVOKABLE static QColor tileFill(bool dark, double opacity);
};

} // namespace quillory
