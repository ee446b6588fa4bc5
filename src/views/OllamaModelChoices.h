#pragma once

#include "models/OllamaModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// What the language-model box shows. Models reach QML as maps { name, size } (size in bytes,
// absent when the server reported none). The QML singleton `OllamaModelChoices`.
class OllamaModelChoices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The box lists at most this many models, in the server's order. A server may list thousands;
    // a box of that many rows is of no use to pick from and costs seconds to build.
    static constexpr qsizetype maxListedModels = 200;

    using QObject::QObject;

    // "name (size)" for the first installed model named `selection` exactly; else `selection`.
    static QString fieldText(const QString& selection, const QList<OllamaModel>& models);
    static QVariantMap toMap(const OllamaModel& model);
    // The first `maxListedModels` of `models`; a longer list is logged.
    static QVariantList toList(const QList<OllamaModel>& models);

    Q_INVOKABLE static QString fieldText(const QString& selection, const QVariantList& models);
    // The size text of a byte count; "不明" for undefined or null.
    Q_INVOKABLE static QString sizeText(const QVariant& size);

private:
    static OllamaModel fromMap(const QVariantMap& model);
};

} // namespace quillory
