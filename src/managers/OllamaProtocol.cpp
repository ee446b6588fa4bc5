/*
 * Builds the compact JSON bodies sent to the server and turns its answers into models, throwing
 * JsonStore::DecodeError for anything malformed, so callers catch one exception type for every
 * decoding failure. The failure texts for over-long and blank rewrites are made here too.
 */
#include "managers/OllamaProtocol.h"

#include "common/JsonStore.h"
#include "managers/OllamaClient.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace quillory {

namespace {

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray OllamaProtocol::generateBody(const QString& text, const QString& instructions,
                                        const QString& model, bool stream) {
    // The prompt comes from OllamaClient::rewritePrompt; `stream` selects between an answer of one
    // JSON line per fragment and a single whole answer.
    return compact(QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("prompt"), OllamaClient::rewritePrompt(text, instructions)},
        {QStringLiteral("stream"), stream},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("temperature"), 0.3}, {QStringLiteral("num_predict"), 512}}},
    });
}

QByteArray OllamaProtocol::preloadBody(const QString& model) {
    return compact(QJsonObject{{QStringLiteral("model"), model},
                               {QStringLiteral("prompt"), QString()},
                               {QStringLiteral("keep_alive"), QStringLiteral("10m")}});
}

QJsonObject OllamaProtocol::parseObject(const QByteArray& bytes) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A parse failure reports the parser's message and byte offset; valid JSON whose top level is
    // an array or a scalar fails separately.
    if (parseError.error != QJsonParseError::NoError)
        throw JsonStore::DecodeError(QStringLiteral("JSONとして解析できません: %1 (位置 %2)")
                                         .arg(parseError.errorString())
                                         .arg(parseError.offset));
    if (!document.isObject())
        throw JsonStore::DecodeError(QStringLiteral("最上位の値がオブジェクトではありません"));
    return document.object();
}

QList<OllamaModel> OllamaProtocol::decodeTags(const QByteArray& body) {
    QList<OllamaModel> models;
    const QJsonObject root = parseObject(body);
    // A missing or mistyped field in any entry throws, so one bad entry fails the whole list
    // instead of being dropped; an unparsable date is no failure and leaves modifiedAt absent.
    for (const auto& value : JsonStore::requireArray(root, QStringLiteral("models"))) {
        const QJsonObject detail = JsonStore::requireObject(value, QStringLiteral("models"));
        OllamaModel model;
        model.name = JsonStore::requireString(detail, QStringLiteral("name"));
        model.size = JsonStore::requireInteger(detail, QStringLiteral("size"));
        model.modifiedAt = OllamaClient::parseModifiedAt(
            JsonStore::requireString(detail, QStringLiteral("modified_at")));
        models.append(model);
    }
    return models;
}

bool OllamaProtocol::hasText(const QString& text) {
    // True as soon as one character is not white space; an empty string gives false.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

QString OllamaProtocol::rewriteTooLong() {
    return QStringLiteral("結果が長すぎます (上限 %1 文字)").arg(OllamaClient::maxRewriteLength);
}

QString OllamaProtocol::blankAnswer() {
    return QStringLiteral("応答が空です");
}

} // namespace quillory
