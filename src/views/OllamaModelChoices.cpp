/*
 * Turns Ollama model records into what the model box needs. toList caps the records and converts
 * them to { name, size } maps for QML, and the QVariant fieldText and sizeText read those maps
 * back through fromMap, so the text matches the typed path. Sizes are formatted by ModelSizeText,
 * which shows a missing size as unknown.
 */
#include "views/OllamaModelChoices.h"

#include "common/Logger.h"
#include "views/ModelSizeText.h"

#include <QVariantMap>

#include <algorithm>

namespace quillory {

QString OllamaModelChoices::fieldText(const QString& selection, const QList<OllamaModel>& models) {
    for (const auto& model : models) {
        // The first exact name match wins. A model without a size shows as "name (不明)".
        if (model.name == selection)
            return model.name + QStringLiteral(" (") + ModelSizeText::format(model.size) + u')';
    }
    // A removed model, or no list: the stored name alone.
    return selection;
}

QVariantMap OllamaModelChoices::toMap(const OllamaModel& model) {
    // An absent size becomes an invalid QVariant, which fromMap and sizeText read back as no size.
    return {{QStringLiteral("name"), model.name},
            {QStringLiteral("size"), model.size ? QVariant(*model.size) : QVariant()}};
}

QVariantList OllamaModelChoices::toList(const QList<OllamaModel>& models) {
    // Example: 350 models log one line and give 200 maps.
    if (models.size() > maxListedModels) {
        Logger::ollama().info(
            QStringLiteral("モデルが多すぎるため、先頭の%ld個のみを選択肢に表示します (全%ld個)"),
            static_cast<long>(maxListedModels), static_cast<long>(models.size()));
    }
    QVariantList list;
    const qsizetype count = std::min(models.size(), maxListedModels);
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        list.append(toMap(models[i]));
    return list;
}

QString OllamaModelChoices::fieldText(const QString& selection, const QVariantList& models) {
    QList<OllamaModel> list;
    for (const QVariant& model : models)
        list.append(fromMap(model.toMap()));
    return fieldText(selection, list);
}

QString OllamaModelChoices::sizeText(const QVariant& size) {
    // Both invalid and null mean no size. Any other value goes through toLongLong, so a
    // non-numeric value converts to 0 and shows as "0 MB".
    if (!size.isValid() || size.isNull())
        return ModelSizeText::format(std::nullopt);
    return ModelSizeText::format(size.toLongLong());
}

OllamaModel OllamaModelChoices::fromMap(const QVariantMap& model) {
    const QVariant size = model.value(QStringLiteral("size"));
    // Only name and size travel in the maps, so the record's third field is left empty.
    return {model.value(QStringLiteral("name")).toString(),
            size.isValid() && !size.isNull() ? std::optional<qint64>(size.toLongLong())
                                             : std::nullopt,
            std::nullopt};
}

} // namespace quillory
