#pragma once

#include "models/OllamaModel.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace quillory {

// What goes over the wire to the language-model server: the request bodies, the decoding of its
// answers and the texts of the failures the client finds in them.
class OllamaProtocol {
public:
    // A request to rewrite `text` by the user's instructions, streamed or whole.
    static QByteArray generateBody(const QString& text, const QString& instructions,
                                   const QString& model, bool stream);
    // A request that loads the model and keeps it loaded for a while.
    static QByteArray preloadBody(const QString& model);

    // The JSON object of an answer; throws JsonStore::DecodeError when it is none.
    static QJsonObject parseObject(const QByteArray& bytes);
    // The installed models of an "api/tags" answer; throws JsonStore::DecodeError.
    static QList<OllamaModel> decodeTags(const QByteArray& body);

    // Whether the text holds more than white space.
    static bool hasText(const QString& text);
    // Failure: the rewrite is longer than the client accepts.
    static QString rewriteTooLong();
    // Failure: a rewrite of nothing but white space would replace the dictation with nothing.
    static QString blankAnswer();
};

} // namespace quillory
