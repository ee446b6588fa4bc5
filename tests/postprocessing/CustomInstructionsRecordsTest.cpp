/*
 * Checks the value types behind custom instructions: connection status texts and equality, the
 * fixed default record, and the JSON read rules and round trip of CustomInstructionsData. It also
 * checks the recommended model table and OllamaModel equality. Reading is strict and throws
 * JsonStore::DecodeError on any malformed or missing field, while writing emits only the known
 * keys.
 */
#include "common/JsonStore.h"
#include "models/CustomInstructionsData.h"
#include "models/OllamaConnectionStatus.h"
#include "models/OllamaModel.h"
#include "models/RecommendedModel.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

TEST(OllamaConnectionStatus, StatusTexts) {
    EXPECT_EQ(OllamaConnectionStatus::connected(0).statusText(),
              QStringLiteral("接続済み（0個のモデル）"));
    EXPECT_EQ(OllamaConnectionStatus::connected(12).statusText(),
              QStringLiteral("接続済み（12個のモデル）"));
    EXPECT_EQ(OllamaConnectionStatus::unknown().statusText(), QStringLiteral("確認中..."));
    EXPECT_EQ(OllamaConnectionStatus::checking().statusText(), QStringLiteral("接続を確認中..."));
    EXPECT_EQ(OllamaConnectionStatus::disconnected().statusText(), QStringLiteral("未検出"));
    // Equality between connected statuses includes the model count.
    EXPECT_EQ(OllamaConnectionStatus::connected(2), OllamaConnectionStatus::connected(2));
    EXPECT_NE(OllamaConnectionStatus::connected(2), OllamaConnectionStatus::connected(3));
    EXPECT_NE(OllamaConnectionStatus::unknown(), OllamaConnectionStatus::checking());
}

// defaultValue gives the same timestamp on every call. Equality covers updatedAt down to the
// millisecond, so a copy moved by 1 ms differs.
TEST(CustomInstructions, DefaultIsFixedForTheRun) {
    const CustomInstructions& a = CustomInstructions::defaultValue();
    const CustomInstructions& b = CustomInstructions::defaultValue();
    EXPECT_EQ(a.updatedAt, b.updatedAt);
    EXPECT_TRUE(a.instructions.isEmpty());
    EXPECT_FALSE(a.enabled);
    EXPECT_EQ(a.selectedModel, QStringLiteral("gemma2:2b"));
    CustomInstructions later = a;
    later.updatedAt = a.updatedAt.addMSecs(1);
    EXPECT_NE(later, a);
}

QJsonObject fileRoot(const QJsonValue& version, const QJsonObject& instructions) {
    return QJsonObject{{"version", version}, {"instructions", instructions}};
}

QJsonObject record() {
    return QJsonObject{{"instructions", "フィラーを除去"},
                       {"enabled", true},
                       {"selectedModel", "llama3.2:3b"},
                       {"updatedAt", "2025-01-31T09:15:00Z"}};
}

// Returns record() with one key replaced, or with the key removed when the value is undefined.
QJsonObject recordWith(const char* key, const QJsonValue& value) {
    QJsonObject r = record();
    if (value.isUndefined())
        r.remove(QString::fromLatin1(key));
    else
        r[QString::fromLatin1(key)] = value;
    return r;
}

TEST(CustomInstructionsData, ReadRules) {
    const QDateTime instant(QDate(2025, 1, 31), QTime(9, 15), Qt::UTC);
    // A version of 2 reads without error; a string version or a missing version key throws.
    const auto read = CustomInstructionsData::fromJson(fileRoot(2, record()));
    EXPECT_EQ(read.instructions.instructions, QStringLiteral("フィラーを除去"));
    EXPECT_TRUE(read.instructions.enabled);
    EXPECT_EQ(read.instructions.selectedModel, QStringLiteral("llama3.2:3b"));
    EXPECT_EQ(read.instructions.updatedAt, instant);
    // A timestamp with a +09:00 offset reads as the same instant as the Z form.
    EXPECT_EQ(CustomInstructionsData::fromJson(
                  fileRoot(1, recordWith("updatedAt", "2025-01-31T18:15:00+09:00")))
                  .instructions.updatedAt,
              instant);

    // Rejected in order: string version, fractional seconds, no time zone, missing enabled,
    // numeric model, no version key.
    const QJsonObject unreadable[] = {
        fileRoot("1", record()),
        fileRoot(1, recordWith("updatedAt", "2025-01-31T09:15:00.250Z")),
        fileRoot(1, recordWith("updatedAt", "2025-01-31T09:15:00")),
        fileRoot(1, recordWith("enabled", QJsonValue::Undefined)),
        fileRoot(1, recordWith("selectedModel", 3)),
        QJsonObject{{"instructions", record()}},
    };
    for (const auto& root : unreadable)
        EXPECT_THROW(CustomInstructionsData::fromJson(root), JsonStore::DecodeError)
            << QJsonDocument(root).toJson().toStdString();
}

TEST(CustomInstructionsData, ExtraKeysAreDroppedOnWriting) {
    QJsonObject root = fileRoot(1, recordWith("colour", "blue"));
    root["extra"] = true;
    // Unknown keys at both levels are dropped. QJsonObject::keys() returns them sorted, which
    // fixes the order compared here.
    const QJsonObject written = CustomInstructionsData::fromJson(root).toJson();
    EXPECT_EQ(written.keys(), (QStringList{"instructions", "version"}));
    EXPECT_EQ(written["instructions"].toObject().keys(),
              (QStringList{"enabled", "instructions", "selectedModel", "updatedAt"}));
}

TEST(CustomInstructionsData, RoundTripLosesOnlySubSeconds) {
    CustomInstructionsData data;
    data.instructions = CustomInstructions::defaultValue();
    // 700 ms at +01:00 is written as 08:15:00Z with the milliseconds dropped, so reading back
    // gives the same instant in UTC with zero milliseconds.
    data.instructions.updatedAt =
        QDateTime(QDate(2025, 1, 31), QTime(9, 15, 0, 700), Qt::OffsetFromUTC, 3600);
    const QJsonObject json = data.toJson();
    EXPECT_EQ(json["version"].toInt(), 1);
    EXPECT_EQ(json["instructions"].toObject()["updatedAt"].toString(),
              QStringLiteral("2025-01-31T08:15:00Z"));
    CustomInstructions expected = data.instructions;
    expected.updatedAt = QDateTime(QDate(2025, 1, 31), QTime(8, 15), Qt::UTC);
    EXPECT_EQ(CustomInstructionsData::fromJson(json).instructions, expected);
}

TEST(RecommendedModel, GuideTable) {
    const auto& rows = RecommendedModel::all();
    // Rows keep this order. Each row's id and name equal the model name, and its command is the
    // pull command for that name.
    ASSERT_EQ(rows.size(), 4);
    const QStringList names{"gemma2:2b", "phi3:mini", "llama3.2:3b", "gemma2:9b"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].id, names[i]);
        EXPECT_EQ(rows[i].name, names[i]);
        EXPECT_EQ(rows[i].command, QStringLiteral("ollama pull ") + names[i]);
    }
    EXPECT_EQ(rows[1].size, QStringLiteral("2.3GB"));
    EXPECT_EQ(rows[1].description, QStringLiteral("Microsoftの軽量モデル。バランスが良い"));
    EXPECT_EQ(rows[3].quality, QStringLiteral("最高品質"));
    EXPECT_EQ(rows[0].speed, QStringLiteral("最速"));
}

TEST(OllamaModel, IdentityIsTheName) {
    // id() is the name, but == also compares size, so changing only size makes the models unequal.
    OllamaModel a{QStringLiteral("gemma2:2b"), 1600, std::nullopt};
    OllamaModel b = a;
    EXPECT_EQ(a.id(), QStringLiteral("gemma2:2b"));
    EXPECT_EQ(a, b);
    b.size = 1601;
    EXPECT_NE(a, b);
}

} // namespace
