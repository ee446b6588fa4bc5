#pragma once

#include "views/SymbolIcons.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The symbol table as seen from QML; the Icon component draws through it.
class SymbolsSingleton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbols)
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    using QObject::QObject;

    QString fontFamily() const { return SymbolIcons::fontFamily(); }
    Q_INVOKABLE QString glyph(const QString& name) const { return SymbolIcons::glyph(name); }
    Q_INVOKABLE bool contains(const QString& name) const {
        return SymbolIcons::codepoint(name).has_value();
    }
};

} // namespace quillory
