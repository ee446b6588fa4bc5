#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The two view-local flags of a select box (the generic one, the microphone field, the model
// boxes) and how clicks change them: a click on the field toggles the list, a pick reports the
// row's value and then closes the list, a click elsewhere closes it. Both flags start false.
class SelectBoxState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isDropdownOpen READ isDropdownOpen NOTIFY isDropdownOpenChanged)
    Q_PROPERTY(bool isHovered READ isHovered WRITE setHovered NOTIFY isHoveredChanged)

public:
    using QObject::QObject;

    bool isDropdownOpen() const { return isDropdownOpen_; }
    bool isHovered() const { return isHovered_; }
    void setHovered(bool hovered);

    Q_INVOKABLE void fieldClicked();
    // Reports `value` through `picked` (also when it is already the selection), then closes.
    Q_INVOKABLE void rowClicked(const QVariant& value);
    // The list was dismissed by a click outside it and outside the field.
    Q_INVOKABLE void dismissed();

signals:
    void isDropdownOpenChanged();
    void isHoveredChanged();
    // The owner of the selection writes `value`.
    void picked(const QVariant& value);

private:
    void setOpen(bool open);

    bool isDropdownOpen_ = false;
    bool isHovered_ = false;
};

} // namespace quillory
