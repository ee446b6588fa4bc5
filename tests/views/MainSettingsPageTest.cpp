// The general page: the cards by engine, the streaming row under Whisper, the language warning
// and note, the downloaded-model marks, the writes of every control and the reset.
#include "common/UserDefaults.h"
#include "models/SettingsManager.h"
#include "support/FakeAccessibilityPermissionPort.h"
#include "support/FakeWhisperModelCachePort.h"
#include "support/FakeWhisperModelStatusPort.h"
#include "support/QtPrinters.h"
#include "views/Appearance.h"
#include "views/ControlTestSupport.h"
#include "views/MainSettingsPageViewModel.h"
#include "views/SettingsPageServices.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;
using test::ControlHost;

namespace {

// The system recogniser's engine name. It is also part of the object name "engineRow_…" and is the
// value selectEngine takes.
const QString kSystemRecognizerName = QStringLiteral("Apple Speech");
// Whisper's engine name. The raw value written to the settings file holds the same text.
const QString kWhisper = QStringLiteral("Whisper (ローカル)");

// Real settings storage lives in a temporary directory. The three fakes let each test drive the
// accessibility answer, the cache contents and the model status, and count the calls the page
// makes.
class MainSettingsPageTest : public ::testing::Test {
protected:
    // Runs before any build(), so the ports are already attached when the page receives services.
    void SetUp() override {
        services.setWhisperModelCachePort(cache.get());
        services.setAccessibilityPermissionPort(accessibility.get());
        services.setWhisperModelStatusPort(modelStatus.get());
    }
    // Builds the page as the settings window does.
    void build() {
        // The root item carries services as a property bound into the page. The test fails at once
        // if the QML does not build.
        ASSERT_TRUE(
            host.build(R"(
Item {
    width: 900; height: 2000
    property var services
    MainSettingsPage {
        objectName: "page"
        anchors.fill: parent
        services: parent.services
    }
}
)",
                       {{QStringLiteral("services"), QVariant::fromValue<QObject*>(&services)}}));
        // The view model is taken from the page itself, so tests drive the same instance the
        // controls are bound to.
        model = host.item("page")->property("viewModel").value<MainSettingsPageViewModel*>();
        ASSERT_NE(model, nullptr);
    }
    // A missing item counts as not shown instead of a null dereference.
    bool shown(const char* name) const {
        auto* item = host.item(name);
        return item && item->isVisible();
    }
    // Writes through the manager, as any stored change does. Tests call it before build() to set
    // the record the page opens with.
    void set(const std::function<void(AppSettings&)>& change) { settingsManager.update(change); }

    // Members are built in declaration order. dir must exist before defaults takes a path in it,
    // defaults before settingsManager, and settingsManager before services.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    SettingsManager settingsManager{defaults};
    SettingsPageServices services{settingsManager};
    std::shared_ptr<test::FakeWhisperModelCachePort> cache =
        std::make_shared<test::FakeWhisperModelCachePort>();
    std::shared_ptr<test::FakeAccessibilityPermissionPort> accessibility =
        std::make_shared<test::FakeAccessibilityPermissionPort>();
    std::shared_ptr<test::FakeWhisperModelStatusPort> modelStatus =
        std::make_shared<test::FakeWhisperModelStatusPort>();
    // Same size as the QML root, so the page is laid out at its full 900×2000.
    ControlHost host{{900, 2000}};
    // Null until build() succeeds.
    MainSettingsPageViewModel* model = nullptr;
};

} // namespace

// For the system recogniser, "en", "en-US" and "EN_gb" all pass, so the language part is matched
// ignoring case, with a region after "-" or "_". "eng", the empty code and "auto" warn. The note
// appears only for "auto", under either engine. Whisper never warns, even for "xx".
TEST(MainSettingsPageViewModel, WarningAndNoteOverEngineAndCode) {
    struct Case {
        SpeechRecognitionEngine engine;
        const char* code;
        bool warning;
        bool note;
    };
    using E = SpeechRecognitionEngine;
    const Case cases[] = {
        {E::SystemRecognizer, "en", false, false},
        {E::SystemRecognizer, "en-US", false, false},
        {E::SystemRecognizer, "EN_gb", false, false},
        {E::SystemRecognizer, "ja", true, false},
        {E::SystemRecognizer, "de", true, false},
        {E::SystemRecognizer, "auto", true, true},
        {E::SystemRecognizer, "xx", true, false},
        {E::SystemRecognizer, "", true, false},
        {E::SystemRecognizer, "eng", true, false},
        {E::Whisper, "ja", false, false},
        {E::Whisper, "en", false, false},
        {E::Whisper, "auto", false, true},
        {E::Whisper, "xx", false, false},
    };
    // No page is built. The view model reads the manager through services, so each update shows in
    // its answers at once.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    SettingsManager manager(defaults);
    SettingsPageServices services(manager);
    MainSettingsPageViewModel model;
    model.setServices(&services);
    // Every case writes both fields on the same manager, so no result depends on the case before
    // it.
    for (const Case& c : cases) {
        manager.update([&](AppSettings& s) {
            s.speechEngine = c.engine;
            s.languageCode = QString::fromLatin1(c.code);
        });
        EXPECT_EQ(model.showsUnsupportedLanguageWarning(), c.warning)
            << rawValue(c.engine).toStdString() << " " << c.code;
        EXPECT_EQ(model.showsAutoDetectionNote(), c.note)
            << rawValue(c.engine).toStdString() << " " << c.code;
    }
}

// A label joins the English and native names with " - ". languageOptions has 50 codes with "auto"
// first, and there are three streaming modes in that order.
TEST(MainSettingsPageViewModel, LanguageLabelsAndOptions) {
    EXPECT_EQ(MainSettingsPageViewModel::languageLabel(QStringLiteral("auto")),
              QStringLiteral("Auto-Detect - 自動検出"));
    EXPECT_EQ(MainSettingsPageViewModel::languageLabel(QStringLiteral("ja")),
              QStringLiteral("Japanese - 日本語"));
    // A stored code no list holds shows itself.
    EXPECT_EQ(MainSettingsPageViewModel::languageLabel(QStringLiteral("tlh")),
              QStringLiteral("tlh"));
    MainSettingsPageViewModel model;
    const QStringList options = model.languageOptions();
    ASSERT_EQ(options.size(), 50);
    EXPECT_EQ(options.first(), QStringLiteral("auto"));
    EXPECT_EQ(MainSettingsPageViewModel::streamingModeLabel(QStringLiteral("floating")),
              QStringLiteral("フローティングバーに表示"));
    EXPECT_EQ(
        model.streamingModeOptions(),
        (QStringList{QStringLiteral("off"), QStringLiteral("floating"), QStringLiteral("inline")}));
}

// The default engine is already the system recogniser, yet clicking its row still saves once.
// Switching to Whisper saves a second time and swaps the cards.
TEST_F(MainSettingsPageTest, CardsFollowTheEngineAndEngineRowsWriteEvenTheSameEngine) {
    build();
    EXPECT_TRUE(shown("systemRecognizerCard"));
    EXPECT_FALSE(shown("whisperCard"));
    EXPECT_EQ(host.item("engineRow_Apple Speech")
                  ->findChild<QObject*>(QStringLiteral("radioTitle"))
                  ->property("text"),
              QStringLiteral("システム音声認識 (PocketSphinx)"));

    // Counting starts here, so saves made while building the page are not counted.
    QSignalSpy saves(&settingsManager, &SettingsManager::settingsChanged);
    host.click(host.item("engineRow_Apple Speech"));
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(settingsManager.settings().speechEngine, SpeechRecognitionEngine::SystemRecognizer);

    host.click(host.item("engineRow_" + kWhisper));
    EXPECT_EQ(saves.count(), 2);
    EXPECT_EQ(settingsManager.settings().speechEngine, SpeechRecognitionEngine::Whisper);
    EXPECT_TRUE(shown("whisperCard"));
    EXPECT_FALSE(shown("systemRecognizerCard"));
    // Stored raw values stay what settings files hold.
    EXPECT_TRUE(QString::fromUtf8(*defaults.data(QString::fromLatin1(SettingsManager::settingsKey)))
                    .contains(QStringLiteral("Whisper (ローカル)")));
}

// Under Whisper the row is disabled at opacity 0.5 and the note shows. The stored "floating" mode
// is kept, and setStreamingMode writes nothing until the system recogniser is selected again.
TEST_F(MainSettingsPageTest, StreamingRowIsDisabledUnderWhisperAndKeepsTheStoredMode) {
    set([](AppSettings& s) { s.streamingMode = StreamingMode::Floating; });
    build();
    auto* row = host.item("streamingRow");
    EXPECT_TRUE(row->isEnabled());
    EXPECT_DOUBLE_EQ(row->opacity(), 1.0);
    EXPECT_FALSE(shown("whisperStreamingNote"));

    model->selectEngine(kWhisper);
    EXPECT_FALSE(row->isEnabled());
    EXPECT_DOUBLE_EQ(row->opacity(), 0.5);
    EXPECT_TRUE(shown("whisperStreamingNote"));
    EXPECT_EQ(model->streamingMode(), QStringLiteral("floating"));
    // The field takes no click: its list does not open.
    auto* box = qobject_cast<QQuickItem*>(test::findNamed(row, QStringLiteral("selectBox")));
    host.click(box);
    EXPECT_FALSE(box->property("isDropdownOpen").toBool());
    model->setStreamingMode(QStringLiteral("inline"));
    EXPECT_EQ(settingsManager.settings().streamingMode, StreamingMode::Floating);

    model->selectEngine(kSystemRecognizerName);
    EXPECT_TRUE(row->isEnabled());
    EXPECT_EQ(model->streamingMode(), QStringLiteral("floating"));
    model->setStreamingMode(QStringLiteral("inline"));
    EXPECT_EQ(settingsManager.settings().streamingMode, StreamingMode::Inline);
}

// Each change to the record shows at once in the rows. Selecting Whisper hides the warning but
// keeps the note, since the code stays "auto".
TEST_F(MainSettingsPageTest, WarningAndNoteRowsFollowTheRecord) {
    build();
    // The default: the system recogniser with Japanese.
    EXPECT_TRUE(shown("unsupportedLanguageWarning"));
    EXPECT_FALSE(shown("autoDetectionNote"));
    model->setLanguageCode(QStringLiteral("en"));
    EXPECT_FALSE(shown("unsupportedLanguageWarning"));
    model->setLanguageCode(QStringLiteral("auto"));
    EXPECT_TRUE(shown("unsupportedLanguageWarning"));
    EXPECT_TRUE(shown("autoDetectionNote"));
    model->selectEngine(kWhisper);
    EXPECT_FALSE(shown("unsupportedLanguageWarning"));
    EXPECT_TRUE(shown("autoDetectionNote"));
    EXPECT_EQ(settingsManager.settings().languageCode, QStringLiteral("auto"));
}

// The cache is read when the Whisper card comes into view and on each model change, not on other
// writes. "huge" is no model raw value, so the stored model stays Base.
TEST_F(MainSettingsPageTest, DownloadedMarksAreReadWhenTheCardComesIntoViewAndOnModelChanges) {
    // Set before build, so the first read returns only tiny.
    cache->downloaded = {WhisperModel::Tiny};
    build();
    // The system recogniser's card is shown: the cache is not read.
    EXPECT_EQ(cache->reads, 0);
    model->selectEngine(kWhisper);
    EXPECT_EQ(cache->reads, 1);
    EXPECT_EQ(model->downloadedModels(), QStringList{QStringLiteral("tiny")});

    // A download finishing while the card is shown does not mark the model...
    cache->downloaded = {WhisperModel::Tiny, WhisperModel::Base};
    // A write to another field, which must not reread the cache.
    model->setLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(cache->reads, 1);
    // ...until the model changes.
    model->setWhisperModel(QStringLiteral("base"));
    EXPECT_EQ(cache->reads, 2);
    EXPECT_EQ(model->downloadedModels(),
              (QStringList{QStringLiteral("tiny"), QStringLiteral("base")}));
    EXPECT_EQ(settingsManager.settings().whisperModel, WhisperModel::Base);
    // An unknown raw value writes nothing.
    model->setWhisperModel(QStringLiteral("huge"));
    EXPECT_EQ(settingsManager.settings().whisperModel, WhisperModel::Base);
}

// A stored Whisper engine shows the card during build, so the read happens then and the box
// already has the list.
TEST_F(MainSettingsPageTest, OpeningWithWhisperReadsTheCacheAtOnce) {
    set([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::Whisper; });
    cache->downloaded = {WhisperModel::Small};
    build();
    EXPECT_EQ(cache->reads, 1);
    auto* box = host.item("whisperModelBox");
    EXPECT_EQ(box->property("downloadedModels").toStringList(),
              QStringList{QStringLiteral("small")});
}

// The input-method row and four switches each save once. The accessibility button only opens the
// pane and saves nothing.
TEST_F(MainSettingsPageTest, SwitchesRadioRowsAndTheAccessibilityRowWriteTheirFields) {
    accessibility->granted = true;
    build();
    // The check is made during build. answer() then hands the fake's reply to the page that asked.
    EXPECT_EQ(accessibility->checks, 1);
    EXPECT_EQ(accessibility->answer(), 1);
    QSignalSpy saves(&settingsManager, &SettingsManager::settingsChanged);

    host.click(host.item(QStringLiteral("inputMethod_直接入力")));
    EXPECT_EQ(settingsManager.settings().inputMethod, TextInputMethod::Direct);
    // Pairs a switch's row name with the bool member it must flip, through a pointer to member.
    struct Row {
        const char* name;
        bool AppSettings::*field;
    };
    const Row rows[] = {{"floatingBarRow", &AppSettings::showFloatingBar},
                        {"taskbarRow", &AppSettings::showInTaskbar},
                        {"demoModeRow", &AppSettings::demoMode},
                        {"launchAtLoginRow", &AppSettings::launchAtLogin}};
    // The expected record is the one before the click with only this field flipped, so a click
    // that also changes another field fails.
    for (const Row& row : rows) {
        const AppSettings before = settingsManager.settings();
        auto* toggle = qobject_cast<QQuickItem*>(
            test::findNamed(host.item(row.name), QStringLiteral("switch")));
        host.click(toggle);
        AppSettings expected = before;
        expected.*row.field = !(before.*row.field);
        EXPECT_EQ(settingsManager.settings(), expected) << row.name;
    }
    // One input-method save plus one per switch.
    EXPECT_EQ(saves.count(), 5);

    auto* accessibilityRow = host.item("accessibilityRow");
    // The exact icon colour the row uses once access is granted.
    EXPECT_EQ(accessibilityRow->property("iconColor").value<QColor>(),
              QColor::fromRgbF(0.063f, 0.725f, 0.506f));
    host.click(
        qobject_cast<QQuickItem*>(test::findNamed(accessibilityRow, QStringLiteral("openButton"))));
    EXPECT_EQ(accessibility->opens, 1);
    EXPECT_EQ(saves.count(), 5);
    // The state is read once per page: a later grant shows on the next building.
    EXPECT_EQ(accessibility->checks, 1);
}

// The accessibility state is asked for without waiting: the page shows "checking" until the
// answer comes. Where nothing can be opened the row has no open button and says the state.
TEST_F(MainSettingsPageTest, AccessibilityRowWaitsForItsAnswerAndOffersNoButtonWithoutAPane) {
    // Taken from the shared Appearance, so the test follows the palette the row uses.
    const QColor grey = Appearance::shared().secondaryLabelColor();
    const QColor orange = Appearance::shared().systemOrange();
    // With nothing to open, the row hides the button and shows the status text in its place.
    accessibility->canOpen = false;
    build();
    auto* row = host.item("accessibilityRow");
    auto* openButton =
        qobject_cast<QQuickItem*>(test::findNamed(row, QStringLiteral("openButton")));
    auto* status =
        qobject_cast<QQuickItem*>(test::findNamed(row, QStringLiteral("accessibilityStatusText")));
    ASSERT_TRUE(openButton && status);
    EXPECT_FALSE(openButton->isVisible());
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(accessibility->checks, 1);
    // No answer yet: "checking" with the secondary colour.
    EXPECT_EQ(model->accessibilityState(), QStringLiteral("checking"));
    EXPECT_EQ(row->property("iconColor").value<QColor>(), grey);

    // A denial turns the state to "missing", with the orange icon and the status and subtitle
    // texts.
    accessibility->granted = false;
    accessibility->answer();
    EXPECT_EQ(model->accessibilityState(), QStringLiteral("missing"));
    EXPECT_EQ(row->property("iconColor").value<QColor>(), orange);
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("X11 セッションが必要です"));
    EXPECT_EQ(test::findNamed(row, QStringLiteral("rowSubtitle"))->property("text").toString(),
              QStringLiteral("必須。クリップボードを介してテキストを挿入するために使用されます。"));

    // An answer for a page that is gone changes nothing.
    host.item("page")->setProperty("services", QVariant::fromValue<QObject*>(nullptr));
    accessibility->granted = true;
    accessibility->answer();
    EXPECT_EQ(model->accessibilityState(), QStringLiteral("missing"));
}

// A model load that fails shows its whole reason on the card with a retry; a download shows its
// progress; a loaded model says so.
TEST_F(MainSettingsPageTest, WhisperCardShowsTheModelsStateAndRetriesAFailedLoad) {
    set([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::Whisper; });
    build();
    // Text of the label inside the model status note.
    auto note = [&] {
        return test::findNamed(host.item("modelStatusNote"), QStringLiteral("noteText"))
            ->property("text")
            .toString();
    };
    // The initial status shows neither a progress bar nor a retry.
    EXPECT_EQ(note(), QStringLiteral("モデルはアプリ起動時に自動的に読み込まれます"));
    EXPECT_FALSE(shown("modelProgressBar"));
    EXPECT_FALSE(shown("retryModelButton"));

    // A fraction of 0.45 shows as 45% in the note; the bar takes the raw fraction.
    modelStatus->setStatus(WhisperModelStatus{WhisperModelStatus::Phase::Downloading, 0.45, {}});
    EXPECT_EQ(note(), QStringLiteral("モデルをダウンロード中... 45%"));
    EXPECT_TRUE(shown("modelProgressBar"));
    EXPECT_DOUBLE_EQ(host.item("modelProgressBar")->property("value").toDouble(), 0.45);
    EXPECT_FALSE(shown("retryModelButton"));

    const QString reason = QStringLiteral(
        "Whisperモデルの読み込みに失敗しました: モデルをダウンロードできません: "
        "Host huggingface.co not found (ネットワークに接続されているか確認してください)");
    // The note shows the reason exactly as given; the bar hides and retry appears.
    modelStatus->setStatus(WhisperModelStatus{WhisperModelStatus::Phase::Failed, 0, reason});
    EXPECT_EQ(note(), reason);
    EXPECT_FALSE(shown("modelProgressBar"));
    ASSERT_TRUE(shown("retryModelButton"));
    // The whole reason is on the card, wrapped, never cut.
    auto* noteText = qobject_cast<QQuickItem*>(
        test::findNamed(host.item("modelStatusNote"), QStringLiteral("noteText")));
    EXPECT_FALSE(noteText->property("truncated").toBool());
    EXPECT_GT(noteText->property("lineCount").toInt(), 1);
    // The button goes to the status port once.
    host.click(host.item("retryModelButton"));
    EXPECT_EQ(modelStatus->retries, 1);

    modelStatus->setStatus(WhisperModelStatus{WhisperModelStatus::Phase::Ready, 1, {}});
    EXPECT_TRUE(note().startsWith(QStringLiteral("モデルは読み込み済みです")));
    EXPECT_FALSE(shown("retryModelButton"));
    // With the model Ready, the call does not reach the port, so the count stays 1.
    model->retryModelLoad(); // nothing to retry
    EXPECT_EQ(modelStatus->retries, 1);
}

// Cancel must save nothing and keep the record. Confirm must write AppSettings::defaults() in
// exactly one save, both in memory and in the stored data, and bring back the default engine's
// card.
TEST_F(MainSettingsPageTest, ResetAlertCancelsOrRestoresEveryFieldInOneSave) {
    set([](AppSettings& s) {
        s.speechEngine = SpeechRecognitionEngine::Whisper;
        s.whisperModel = WhisperModel::Tiny;
        s.languageCode = QStringLiteral("de");
        s.streamingMode = StreamingMode::Inline;
        s.inputMethod = TextInputMethod::Direct;
        s.microphoneId = QStringLiteral("usb");
        s.playSoundOnStart = false;
        s.hotkeyKeyRaw = 0;
        s.hotkeyModifiersRaw = 0;
        s.handsFreeHotkeyTapCount = 3;
        s.saveHistory = false;
        s.showFloatingBar = false;
        s.demoMode = true;
        s.launchAtLogin = false;
        s.userName = QStringLiteral("someone");
        s.automaticallyDownloadUpdates = true;
    });
    const AppSettings changed = settingsManager.settings();
    build();
    QSignalSpy saves(&settingsManager, &SettingsManager::settingsChanged);
    auto* alert = host.item("page")->findChild<QObject*>(QStringLiteral("resetAlert"));
    ASSERT_NE(alert, nullptr);

    host.click(host.item("resetButton"));
    // The alert's opened and visible properties change after the click returns, so each state is
    // awaited for up to a second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->property("opened").toBool(); }, 1000));
    host.click(host.item("alertCancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert->property("visible").toBool(); }, 1000));
    EXPECT_EQ(saves.count(), 0);
    EXPECT_EQ(settingsManager.settings(), changed);

    host.click(host.item("resetButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->property("opened").toBool(); }, 1000));
    host.click(host.item("alertDestructive"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert->property("visible").toBool(); }, 1000));
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(settingsManager.settings(), AppSettings::defaults());
    // Reads back the stored bytes. A record that does not decode fails the test.
    const auto stored =
        AppSettings::decode(*defaults.data(QString::fromLatin1(SettingsManager::settingsKey)));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, AppSettings::defaults());
    EXPECT_TRUE(shown("systemRecognizerCard"));
}
