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
    // A row of a select box's list: the chosen one highlighted (accentFill), the others clear.
    Q_INVOKABLE static QColor listRowFill(bool selected, bool dark);
    // A quiet fill in the accent colour: a chosen row or card, the shortcut button at rest.
    Q_INVOKABLE static QColor accentFill(bool dark);
    // The popover behind a select box's list (its chrome is ours to choose).
    Q_INVOKABLE static QColor popoverBackground(bool dark);
    // The neutral fill of tiles and chips (white at 5 % in dark, a light grey in light), drawn
    // at `opacity`.
    Q_INVOKABLE static QColor tileFill(bool dark, double opacity);
    // The editable text fields of the dictionary and replacement pages (the control background
    // in dark).
    Q_INVOKABLE static QColor textFieldFill(bool dark);
    // The example chips of the replacement page.
    Q_INVOKABLE static QColor chipFill(bool dark);
    // The track of a switch that is off, and the hairline around its knob.
    Q_INVOKABLE static QColor switchTrackOff(bool dark);
    Q_INVOKABLE static QColor switchKnobStroke();
    // The shadow a popover casts and its outline.
    Q_INVOKABLE static QColor popoverShadow(bool dark);
    Q_INVOKABLE static QColor popoverStroke(bool dark);
    // The dimming of the window behind a modal alert.
    Q_INVOKABLE static QColor modalDim();
    // The lines of the window's resize grip: the system grey, slightly see-through.
    Q_INVOKABLE static QColor resizeGripLine();

    // A colour of any role at an opacity of its own (the alpha is replaced, not scaled): the
    // washes and faint outlines drawn in a role colour that may change with the appearance.
    Q_INVOKABLE static QColor withAlpha(const QColor& color, double alpha);
    // The faint wash behind a symbol or control drawn in `color`: that colour at 10 %.
    Q_INVOKABLE static QColor tint(const QColor& color);
};

} // namespace quillory
