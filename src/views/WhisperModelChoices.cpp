/*
 * Builds the rows of the Whisper model box as QVariantMaps keyed by the models' raw values. rows
 * walks every WhisperModel through choice. choice resolves the raw value back to a model, takes
 * the display name and description from the switches here, and sets the recommended, downloaded
 * and selected marks.
 */
#include "views/WhisperModelChoices.h"

namespace quillory {

QString WhisperModelChoices::displayName(WhisperModel model) {
    switch (model) {
    case WhisperModel::Tiny:
        return QStringLiteral("Tiny (39MB)");
    case WhisperModel::Base:
        return QStringLiteral("Base (74MB)");
    case WhisperModel::Small:
        return QStringLiteral("Small (244MB)");
    case WhisperModel::Medium:
        return QStringLiteral("Medium (769MB)");
    case WhisperModel::Largev3:
        return QStringLiteral("Large-v3 (1.5GB)");
    case WhisperModel::Largev3Turbo:
        return QStringLiteral("Large-v3-turbo (1.5GB)");
    case WhisperModel::DistilLargev3:
        return QStringLiteral("Distil-Large-v3 (756MB)");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

QString WhisperModelChoices::description(WhisperModel model) {
    switch (model) {
    case WhisperModel::Tiny:
        return QStringLiteral("超高速 - 精度は低いがテストや軽量用途に");
    case WhisperModel::Base:
        return QStringLiteral("高速 - 軽めの用途やリアルタイム処理向け");
    case WhisperModel::Small:
        return QStringLiteral("バランス - 速度と精度のバランスが良い");
    case WhisperModel::Medium:
        return QStringLiteral("高精度 - 多くの用途で十分な精度");
    case WhisperModel::Largev3:
        return QStringLiteral("最高精度 - 精度最優先。処理は重め");
    case WhisperModel::Largev3Turbo:
        return QStringLiteral("高精度＆高速 - Large-v3より高速。多言語対応");
    case WhisperModel::DistilLargev3:
        return QStringLiteral("高精度＆高速 - 長時間音声に強い。多言語対応");
    }
    return {};
}

WhisperModel WhisperModelChoices::recommendedModel(const QString& languageCode) {
    // A prefix test: "ja" and "ja-JP" both give Largev3Turbo, while "en" or "" gives
    // DistilLargev3.
    return languageCode.startsWith(QLatin1String("ja")) ? WhisperModel::Largev3Turbo
                                                        : WhisperModel::DistilLargev3;
}

QVariantMap WhisperModelChoices::choice(const QString& value, const QString& selection,
                                        const QStringList& downloadedModels,
                                        const QString& languageCode) {
    // An unknown raw value gives no model, so the display name falls back to the value itself.
    const auto model = fromRawValue<WhisperModel>(value);
    return {{QStringLiteral("value"), value},
            {QStringLiteral("displayName"), model ? displayName(*model) : value},
            {QStringLiteral("description"), model ? description(*model) : QString()},
            {QStringLiteral("isRecommended"), model && *model == recommendedModel(languageCode)},
            {QStringLiteral("isDownloaded"), model && downloadedModels.contains(value)},
            {QStringLiteral("isSelected"), value == selection}};
}

QVariantList WhisperModelChoices::rows(const QString& selection,
                                       const QStringList& downloadedModels,
                                       const QString& languageCode) {
    QVariantList list;
    // Each row passes its own raw value, so it goes through the same lookup as a call from QML.
    for (const WhisperModel model : allCases<WhisperModel>())
        list.append(choice(rawValue(model), selection, downloadedModels, languageCode));
    return list;
}

QStringList WhisperModelChoices::rawValues(const QList<WhisperModel>& models) {
    QStringList values;
    // Keeps the order and any duplicates of `models`.
    for (const WhisperModel model : models)
        values << rawValue(model);
    return values;
}

} // namespace quillory
