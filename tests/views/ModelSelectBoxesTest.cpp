// The Whisper and language-model select boxes: the recommended model and the downloaded marks,
// the size texts, the field texts, the lists and their picks, and the pages' model services.
#include "models/SettingsManager.h"
#include "support/FakeCustomInstructionsPort.h"
#include "support/FakeWhisperModelCachePort.h"
#include "support/LogCapture.h"
#include "views/ControlTestSupport.h"
#include "views/LanguageModelList.h"
#include "views/ModelSizeText.h"
#include "views/OllamaModelChoices.h"
#include "views/SettingsPageServices.h"
#include "views/WhisperModelCache.h"
#include "views/WhisperModelChoices.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;
using test::ControlHost;

namespace {

// Maps the item's own rectangle into scene coordinates, so a box, its field and its popup, which
// sit under different parents, can be compared on one axis.
QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// False both when no descendant carries the name and when one exists but is hidden, so a missing
// badge or mark reads the same as an invisible one.
bool shown(QQuickItem* root, const char* name) {
    auto* item = qobject_cast<QQuickItem*>(test::findNamed(root, QString::fromLatin1(name)));
    return item && item->isVisible();
}

// Unlike shown, the lookup result is dereferenced unchecked, so this must only name items that
// exist under root.
QString text(QQuickItem* root, const char* name) {
    return test::findNamed(root, QString::fromLatin1(name))->property("text").toString();
}

// The popup is looked up as a child object named modelPopup, not as a visual descendant; opens and
// closes poll its opened property.
QObject* popupOf(QQuickItem* box) {
    return box->findChild<QObject*>(QStringLiteral("modelPopup"));
}

// The rectangle measured is the parent of the popup's content item, mapped to the scene, not the
// content item itself.
QRectF popupRect(QQuickItem* box) {
    auto* content = popupOf(box)->property("contentItem").value<QQuickItem*>();
    return sceneRect(content->parentItem());
}

// Clicks the field inside the box, then polls the popup's opened flag for up to a second instead
// of reading it once, so an opening that completes after the click returns still counts.
bool opens(ControlHost& host, QQuickItem* box) {
    host.click(qobject_cast<QQuickItem*>(test::findNamed(box, QStringLiteral("modelField"))));
    return QTest::qWaitFor([&] { return popupOf(box)->property("opened").toBool(); }, 1000);
}

// The same one-second poll, waiting for opened to turn false; used after a row is picked.
bool closes(QQuickItem* box) {
    return QTest::qWaitFor([&] { return !popupOf(box)->property("opened").toBool(); }, 1000);
}

} // namespace

// The cases pin the badge rule: a code starting with lowercase "ja" (ja, ja-JP, even jax) gets
// Largev3Turbo, while anything else, including uppercase JA, a lone j, auto and the empty code,
// gets DistilLargev3.
TEST(WhisperModelChoices, RecommendedModelByLanguageCode) {
    struct Case {
        const char* code;
        WhisperModel recommended;
    };
    const Case cases[] = {
        {"ja", WhisperModel::Largev3Turbo},    {"ja-JP", WhisperModel::Largev3Turbo},
        {"jax", WhisperModel::Largev3Turbo},   {"JA", WhisperModel::DistilLargev3},
        {"j", WhisperModel::DistilLargev3},    {"en", WhisperModel::DistilLargev3},
        {"auto", WhisperModel::DistilLargev3}, {"", WhisperModel::DistilLargev3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WhisperModelChoices::recommendedModel(QString::fromLatin1(c.code)), c.recommended)
            << c.code;
    }
}

// The seven rows keep one fixed order whatever the language and the cache. Exactly one row carries
// the badge, and it is the model recommendedModel picks for that code.
TEST(WhisperModelChoices, SevenRowsInOrderWithOneBadgeAndTheDownloadedMarks) {
    const QStringList names{"Tiny (39MB)",
                            "Base (74MB)",
                            "Small (244MB)",
                            "Medium (769MB)",
                            "Large-v3 (1.5GB)",
                            "Large-v3-turbo (1.5GB)",
                            "Distil-Large-v3 (756MB)"};
    const QStringList values{"tiny",     "base",           "small",          "medium",
                             "large-v3", "large-v3-turbo", "distil-large-v3"};
    struct Case {
        const char* code;
        QStringList downloaded;
        const char* recommended;
    };
    const Case cases[] = {
        {"ja", {"tiny", "large-v3-turbo"}, "large-v3-turbo"},
        {"en", {}, "distil-large-v3"},
        {"auto", {"distil-large-v3", "medium"}, "distil-large-v3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // "small" is the selection in every case and is in no downloaded list, so isSelected is
        // checked apart from both the downloaded marks and the badge.
        const QVariantList rows = WhisperModelChoices::rows(QStringLiteral("small"), c.downloaded,
                                                            QString::fromLatin1(c.code));
        ASSERT_EQ(rows.size(), 7);
        int badges = 0;
        for (int i = 0; i < 7; ++i) {
            const QVariantMap row = rows[i].toMap();
            EXPECT_EQ(row[QStringLiteral("value")].toString(), values[i]);
            EXPECT_EQ(row[QStringLiteral("displayName")].toString(), names[i]);
            // The mark follows membership in the given list alone: in the auto case "medium" is
            // marked although it is not recommended.
            EXPECT_EQ(row[QStringLiteral("isDownloaded")].toBool(),
                      c.downloaded.contains(values[i]));
            EXPECT_EQ(row[QStringLiteral("isSelected")].toBool(),
                      values[i] == QLatin1String("small"));
            if (row[QStringLiteral("isRecommended")].toBool()) {
                ++badges;
                EXPECT_EQ(values[i], QString::fromLatin1(c.recommended));
            }
        }
        // Exactly one badge per call, even when the recommended model is also downloaded, as with
        // ja and large-v3-turbo.
        EXPECT_EQ(badges, 1);
    }
    // An empty selection, cache and code still yield the full list; only the first row's
    // description is checked here, as a fixed text.
    const QVariantMap first = WhisperModelChoices::rows({}, {}, {})[0].toMap();
    EXPECT_EQ(first[QStringLiteral("description")].toString(),
              QStringLiteral("超高速 - 精度は低いがテストや軽量用途に"));
    // A stored value that names no model shows itself without marks.
    const QVariantMap odd =
        WhisperModelChoices::choice(QStringLiteral("huge"), QStringLiteral("huge"),
                                    {QStringLiteral("huge")}, QStringLiteral("en"));
    // The display name falls back to the value itself, and both marks stay false even though
    // "huge" is in the downloaded list passed in.
    EXPECT_EQ(odd[QStringLiteral("displayName")].toString(), QStringLiteral("huge"));
    EXPECT_FALSE(odd[QStringLiteral("isDownloaded")].toBool());
    EXPECT_FALSE(odd[QStringLiteral("isRecommended")].toBool());
}

// Sizes are decimal: 1 MB is 1,000,000 bytes and 1 GB is 1,000,000,000. MB texts keep one decimal
// and GB texts two, with trailing zeros dropped. So 49,999 bytes is 0.049999 MB and shows 0 MB,
// while 50,000 is 0.05 MB and rounds up to 0.1 MB.
TEST(ModelSizeText, MegabytesAndGigabytesLikeTheFileSizeFormatter) {
    struct Case {
        std::optional<qint64> bytes;
        const char* text;
    };
    // 999,960,000 bytes would round to 1000.0 MB, so the text moves to GB and shows 1 GB;
    // 999,940,000 stays 999.9 MB. GB texts get thousands separators, as in 1,234.57 GB. A negative
    // count is formatted, not refused. No size gives the unknown text.
    const Case cases[] = {
        {std::nullopt, "不明"},     {0, "0 MB"},
        {49'999, "0 MB"},           {50'000, "0.1 MB"},
        {1'000'000, "1 MB"},        {776'300'000, "776.3 MB"},
        {999'940'000, "999.9 MB"},  {999'960'000, "1 GB"},
        {1'500'000'000, "1.5 GB"},  {2'019'393'189, "2.02 GB"},
        {4'661'224'676, "4.66 GB"}, {1'234'567'000'000, "1,234.57 GB"},
        {-5'000'000, "-5 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelSizeText::format(c.bytes), QString::fromUtf8(c.text)) << c.text;
}

// A selection matches a model name exactly, case included. "Llama3.2:3b" finds nothing here and
// shows the bare name, as do a removed model and an empty selection. A matched model without a
// size shows the unknown text in parentheses.
TEST(OllamaModelChoices, FieldTextNamesAnInstalledModelWithItsSize) {
    const QList<OllamaModel> models{{QStringLiteral("llama3.2:3b"), 2'019'393'189, std::nullopt},
                                    {QStringLiteral("mystery"), std::nullopt, std::nullopt}};
    struct Case {
        const char* selection;
        const char* text;
    };
    const Case cases[] = {
        {"llama3.2:3b", "llama3.2:3b (2.02 GB)"},
        {"mystery", "mystery (不明)"},
        {"Llama3.2:3b", "Llama3.2:3b"},
        {"removed:7b", "removed:7b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        // Each case is checked twice: on the C++ list, and on the variant maps toList builds from
        // it.
        EXPECT_EQ(OllamaModelChoices::fieldText(QString::fromUtf8(c.selection), models),
                  QString::fromUtf8(c.text));
        // The same through the maps QML holds.
        EXPECT_EQ(OllamaModelChoices::fieldText(QString::fromUtf8(c.selection),
                                                OllamaModelChoices::toList(models)),
                  QString::fromUtf8(c.text));
    }
    // With no models at all, the selection comes back unchanged.
    EXPECT_EQ(OllamaModelChoices::fieldText(QStringLiteral("x"), QList<OllamaModel>{}),
              QStringLiteral("x"));
    // An invalid variant and a null variant both give the unknown text. A plain double is taken as
    // a byte count, so 2.5e9 gives 2.5 GB.
    EXPECT_EQ(OllamaModelChoices::sizeText(QVariant()), QStringLiteral("不明"));
    EXPECT_EQ(OllamaModelChoices::sizeText(QVariant::fromValue(nullptr)), QStringLiteral("不明"));
    EXPECT_EQ(OllamaModelChoices::sizeText(2.5e9), QStringLiteral("2.5 GB"));
}

// A server may list thousands of models: the box offers the first ones in the server's order,
// and a cut list is logged with both counts.
TEST(OllamaModelChoices, ALongListIsCutAndLogged) {
    // Every model gets the same size, so only the names, model-0 upward, show which ones were
    // kept.
    const auto serverList = [](int count) {
        QList<OllamaModel> models;
        for (int i = 0; i < count; ++i)
            models.append({QStringLiteral("model-%1").arg(i), 1'000'000'000, std::nullopt});
        return models;
    };
    const int bound = static_cast<int>(OllamaModelChoices::maxListedModels);
    // The counts sit around the bound: none, a few, exactly the bound (no cut), one over, and far
    // over.
    for (const int count : {0, 3, bound, bound + 1, 50'000}) {
        SCOPED_TRACE(count);
        test::LogCapture log;
        const QVariantList list = OllamaModelChoices::toList(serverList(count));
        // The first min(count, bound) models are kept from the head of the server's order. For
        // example, with bound + 1 models the last one kept is model-(bound - 1).
        ASSERT_EQ(list.size(), std::min(count, bound));
        if (!list.isEmpty()) {
            EXPECT_EQ(list.front().toMap().value(QStringLiteral("name")),
                      QStringLiteral("model-0"));
            EXPECT_EQ(list.back().toMap().value(QStringLiteral("name")),
                      QStringLiteral("model-%1").arg(list.size() - 1));
        }
        const QStringList lines = log.messages(QStringLiteral("Ollama"));
        // Exactly one line is logged when the list is cut, and it carries the full server count.
        // At or below the bound nothing is logged, so a list of exactly bound models is silent.
        if (count > bound) {
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines.front().contains(QStringLiteral("全%1個").arg(count)));
        } else {
            EXPECT_TRUE(lines.isEmpty());
        }
    }
}

// The row's handler writes each pick back into chosen, so the field follows the picks. The
// language and the cache are root properties, changed later to move the badge and clear the marks.
TEST(WhisperModelSelectBox, FieldMarksListAndPick) {
    ControlHost host({900, 700});
    ASSERT_TRUE(host.build(R"(
Item {
    width: 900; height: 700
    property string chosen: "large-v3-turbo"
    property string code: "ja"
    property var downloaded: ["large-v3-turbo", "tiny"]
    property var writes: []
    WhisperModelDropdownRow {
        objectName: "row"
        width: 860
        icon: "cube.fill"; title: "モデル"
        selection: chosen
        downloadedModels: downloaded
        languageCode: code
        onSelectionEdited: (value) => { writes.push(value); chosen = value }
    }
}
)"));
    QQuickItem* box = host.item("whisperModelBox");
    QQuickItem* field = host.item("modelField");
    // The box ends at the row's right edge (x 860, the row's width) and is at least 340 wide.
    EXPECT_GE(box->width(), 340);
    EXPECT_EQ(sceneRect(box).right(), 860);
    EXPECT_EQ(text(field, "modelName"), QStringLiteral("Large-v3-turbo (1.5GB)"));
    EXPECT_EQ(text(field, "fieldDescription"),
              QStringLiteral("高精度＆高速 - Large-v3より高速。多言語対応"));
    // large-v3-turbo is both ja's recommendation and in the downloaded list, so the field shows
    // both the badge and the mark.
    EXPECT_TRUE(shown(field, "recommendedBadge"));
    EXPECT_TRUE(shown(field, "downloadedMark"));

    // Another language: the selected model loses its badge, which the list shows elsewhere.
    host.root()->setProperty("code", QStringLiteral("en"));
    EXPECT_FALSE(shown(field, "recommendedBadge"));
    ASSERT_TRUE(opens(host, box));
    // The popup is at least 380 wide, at most 400 high for the seven rows, and opens at or below
    // the field's bottom.
    EXPECT_GE(popupRect(box).width(), 380);
    EXPECT_LE(popupRect(box).height(), 400);
    EXPECT_GE(popupRect(box).top(), sceneRect(field).bottom());
    int badges = 0;
    for (int i = 0; i < 7; ++i) {
        QQuickItem* row = host.item(QStringLiteral("model_%1").arg(i));
        ASSERT_TRUE(row) << i;
        badges += shown(row, "recommendedBadge") ? 1 : 0;
        // Rows model_0 to model_6 follow the rows() order: tiny (0) and large-v3-turbo (5) are
        // downloaded, and row 5 is the selection.
        EXPECT_EQ(shown(row, "downloadedMark"), i == 0 || i == 5) << i;
        EXPECT_EQ(row->property("isSelected").toBool(), i == 5) << i;
    }
    EXPECT_EQ(badges, 1);
    EXPECT_TRUE(shown(host.item("model_6"), "recommendedBadge"));

    // A model that is not downloaded is only written.
    host.click(host.item("model_3"));
    EXPECT_EQ(host.list("writes"), QVariantList({QStringLiteral("medium")}));
    EXPECT_TRUE(closes(box));
    EXPECT_EQ(text(field, "modelName"), QStringLiteral("Medium (769MB)"));
    // medium is not in the downloaded list, so the field loses the mark it showed for
    // large-v3-turbo.
    EXPECT_FALSE(shown(field, "downloadedMark"));

    // An empty cache: no marks anywhere, every row still there.
    host.root()->setProperty("downloaded", QVariantList{});
    ASSERT_TRUE(opens(host, box));
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(shown(host.item(QStringLiteral("model_%1").arg(i)), "downloadedMark")) << i;
}

// The box reads its rows from services.languageModels.models, fed by the fake port. Two names that
// differ only in case stay two rows, and a pick goes by the exact name.
TEST(OllamaModelSelectBox, FieldRowsAndPicksByExactName) {
    SettingsManager settingsManager;
    SettingsPageServices services(settingsManager);
    auto port = std::make_shared<test::FakeCustomInstructionsPort>();
    // Two names that differ only in the case of the first letter, one with a size and one without.
    port->setModels({{QStringLiteral("llama3.2:3b"), 2'019'393'189, std::nullopt},
                     {QStringLiteral("Llama3.2:3b"), std::nullopt, std::nullopt}});
    services.setCustomInstructionsPort(port.get());
    ControlHost host({800, 600});
    ASSERT_TRUE(
        host.build(R"(
Item {
    width: 800; height: 600
    property var services
    property string chosen: "llama3.2:3b"
    property var writes: []
    OllamaModelSelectBox {
        objectName: "box"
        x: 20; y: 20
        selection: chosen
        availableModels: services.languageModels.models
        onSelectionEdited: (name) => { writes.push(name); chosen = name }
    }
}
)",
                   {{QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)}}));
    QQuickItem* box = host.item("box");
    // The field is fixed at 220 wide, while the popup opens at least 260 wide.
    EXPECT_EQ(box->width(), 220);
    EXPECT_EQ(text(box, "fieldText"), QStringLiteral("llama3.2:3b (2.02 GB)"));
    ASSERT_TRUE(opens(host, box));
    EXPECT_GE(popupRect(box).width(), 260);
    EXPECT_EQ(text(host.item("model_0"), "rowSize"), QStringLiteral("2.02 GB"));
    EXPECT_EQ(text(host.item("model_1"), "rowSize"), QStringLiteral("不明"));
    // Only the row whose name matches the selection exactly, case included, is ticked.
    EXPECT_TRUE(host.item("model_0")->property("isSelected").toBool());
    EXPECT_FALSE(host.item("model_1")->property("isSelected").toBool());
    // Picking the second row writes its own exact name. The field then shows that name with the
    // unknown size, because this model has none.
    host.click(host.item("model_1"));
    EXPECT_EQ(host.list("writes"), QVariantList({QStringLiteral("Llama3.2:3b")}));
    EXPECT_TRUE(closes(box));
    EXPECT_EQ(text(box, "fieldText"), QStringLiteral("Llama3.2:3b (不明)"));

    // The model is removed from the server: the stored name alone, no row ticked.
    port->setModels({});
    // No refresh is called here: the field follows the port's new empty list, and falls back to
    // the stored name.
    EXPECT_EQ(text(box, "fieldText"), QStringLiteral("Llama3.2:3b"));
    ASSERT_TRUE(opens(host, box));
    // An empty list still opens a popup, 260 by 12, with no rows in it.
    EXPECT_EQ(popupRect(box).size(), QSizeF(260, 12));
}

// Each model service is null until its port is set. Once set, the Whisper cache turns the port's
// models into their stored value strings, in the port's order.
TEST(SettingsPageServices, ModelServicesReadTheirPortsAndAbsentPortsAreNull) {
    SettingsManager settingsManager;
    SettingsPageServices services(settingsManager);
    EXPECT_EQ(services.whisperModelCache(), nullptr);
    EXPECT_EQ(services.languageModels(), nullptr);
    EXPECT_EQ(services.microphone(), nullptr);

    auto cache = std::make_shared<test::FakeWhisperModelCachePort>();
    services.setWhisperModelCachePort(cache.get());
    cache->downloaded = {WhisperModel::Base, WhisperModel::DistilLargev3};
    EXPECT_EQ(services.whisperModelCache()->downloadedModels(),
              QStringList({QStringLiteral("base"), QStringLiteral("distil-large-v3")}));
    cache->downloaded = {};
    EXPECT_TRUE(services.whisperModelCache()->downloadedModels().isEmpty());
    // Two calls made two reads, so downloadedModels asks the port on each call instead of keeping
    // a copy.
    EXPECT_EQ(cache->reads, 2);

    auto models = std::make_shared<test::FakeCustomInstructionsPort>();
    services.setCustomInstructionsPort(models.get());
    LanguageModelList* list = services.languageModels();
    // refresh asks the port once. The refreshed signal and the new models only arrive when the
    // port finishes.
    QSignalSpy refreshed(list, &LanguageModelList::refreshed);
    list->refresh();
    EXPECT_EQ(models->refreshes, 1);
    models->finishRefresh({{QStringLiteral("gemma2:2b"), 1'600'000'000, std::nullopt}});
    EXPECT_EQ(refreshed.count(), 1);
    ASSERT_EQ(list->models().size(), 1);
    EXPECT_EQ(list->models()[0].toMap()[QStringLiteral("name")].toString(),
              QStringLiteral("gemma2:2b"));

    // A refresh that ends after its list object is gone is dropped.
    list->refresh();
    // Setting the same port again between refresh and finish is what ends the first list object
    // here. The spy on that object must stay at one.
    services.setCustomInstructionsPort(models.get());
    models->finishRefresh({});
    EXPECT_EQ(refreshed.count(), 1);
}
