/*
 * Holds the fixed list of models the setup guide recommends; each row is built from a model name
 * plus its display texts.
 */
#include "models/RecommendedModel.h"

namespace quillory {

namespace {
// The name serves as both id and name, and the command is the pull command for it, so "gemma2:2b"
// gives "ollama pull gemma2:2b".
RecommendedModel row(const QString& name, const QString& size, const QString& speed,
                     const QString& quality, const QString& description) {
    return {name, name, size, speed, quality, description, QStringLiteral("ollama pull ") + name};
}
} // namespace

const QList<RecommendedModel>& RecommendedModel::all() {
    // This is a function-local static: it is built once on the first call and returned by
    // reference for the rest of the program's life.
    static const QList<RecommendedModel> rows{
        row(QStringLiteral("gemma2:2b"), QStringLiteral("1.6GB"), QStringLiteral("最速"),
            QStringLiteral("良好"), QStringLiteral("軽量で高速。日常的な使用に最適")),
        row(QStringLiteral("phi3:mini"), QStringLiteral("2.3GB"), QStringLiteral("高速"),
            QStringLiteral("良好"), QStringLiteral("Microsoftの軽量モデル。バランスが良い")),
        row(QStringLiteral("llama3.2:3b"), QStringLiteral("2.0GB"), QStringLiteral("高速"),
            QStringLiteral("高品質"), QStringLiteral("Metaの最新モデル。品質重視")),
        row(QStringLiteral("gemma2:9b"), QStringLiteral("5.4GB"), QStringLiteral("中速"),
            QStringLiteral("最高品質"), QStringLiteral("より高品質な結果が必要な場合")),
    };
    return rows;
}

} // namespace quillory
