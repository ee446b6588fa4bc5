#include "views/OllamaModelChoices.h"

#include "views/ModelSizeText.h"

#include <QVariantMap>

namespace quillory {

QString OllamaModelChoices::fieldText(const QString& selection, const QList<OllamaModel>& models) {
    for (const auto& model : models) {
        if (model.name == selection)
            return model.name + QStringLiteral(" (") + ModelSizeText::format(model.size) + u')';
    }
    // A removed model, or no list: the stored name alone.
    return selection;
}

QVariantMap OllamaModelChoices::toMap(const OllamaModel& model) {
    return {{QStringLiteral("name"), model.name},
            {QStringLiteral("size"), model.size ? QVariant(*model.size) : QVariant()}};
}

QVariantList OllamaModelChoices::toList(const QList<OllamaModel>& models) {
    QVariantList list;
    for (const auto& model : models)
        list.append(toMap(model));
    return list;
}

QString OllamaModelChoices::fieldText(const QString& selection, const QVariantList& models) {
    QList<OllamaModel> list;
    for (const QVariant& model : models)
        list.append(fromMap(model.toMap()));
    return fieldText(selection, list);
}

QString OllamaModelChoices::sizeText(const QVariant& size) {
    if (!size.isValid() || size.isNull())
        return ModelSizeText::format(std::nullopt);
    return ModelSizeText::format(size.toLongLong());
}

OllamaModel OllamaModelChoices::fromMap(const QVariantMap& model) {
    const QVariant size = model.value(QStringLiteral("size"));
    return {model.value(QStringLiteral("name")).toString(),
            size.isValid() && !size.isNull() ? std::optional<qint64>(size.toLongLong())
                                             : std::nullopt,
            std::nullopt};
}

} // namespace quillory
