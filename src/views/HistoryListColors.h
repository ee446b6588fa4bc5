#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The fills and strokes of the history page and its cards that change with the appearance, the
// selection and hovering. The QML singleton `HistoryListColors`.
class HistoryListColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The round button faces, the search field and the tip behind the subtitle.
    Q_INVOKABLE static QColor neutralFill(bool dark);
    // A card: selected first, then hovered, then plain.
    Q_INVOKABLE static QColor cardFill(bool selected, bool hovered, bool dark);
    // The outline of the selected card (the others use the separator colour).
    Q_INVOKABLE static QColor selectedBorder();
};

} // namespace quillory
