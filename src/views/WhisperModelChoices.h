#pragma once

#include "models/WhisperModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// What the Whisper model box shows: each model's display name and description, the model
// recommended for a recognition language, and the marks of a row. The QML singleton
// `WhisperModelChoices` works on raw values ("large-v3-turbo").
class WhisperModelChoices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static QString displayName(WhisperModel model);
    static QString description(WhisperModel model);
    // large-v3-turbo for a code whose first two characters are "ja", distil-large-v3 otherwise
    // ("auto" and the empty code included).
    static WhisperModel recommendedModel(const QString& languageCode);

    // One entry: { value, displayName, description, isRecommended, isDownloaded, isSelected }.
    // A raw value that names no model shows itself, with no description and no marks.
    Q_INVOKABLE static QVariantMap choice(const QString& value, const QString& selection,
                                          const QStringList& downloadedModels,
                                          const QString& languageCode);
    // The seven models in declaration order, each judged for itself.
    Q_INVOKABLE static QVariantList rows(const QString& selection,
                                         const QStringList& downloadedModels,
                                         const QString& languageCode);
    // Raw values of `models`, for the QML side of a downloaded set.
    static QStringList rawValues(const QList<WhisperModel>& models);
};

} // namespace quillory
