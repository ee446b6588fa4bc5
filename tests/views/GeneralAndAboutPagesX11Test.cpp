// The general and information pages in a real window on a private X display, in light and dark
// appearance, with their popovers open (language list, model list, statistic tooltip, reset
// alert). Screenshots go to QUILLORY_SCREENSHOT_DIR when it is set.
#include "models/SettingsManager.h"
#include "support/FakeAccessibilityPermissionPort.h"
#include "support/FakeUpdateCheckPort.h"
#include "support/FakeUrlOpener.h"
#include "support/FakeUsageStatsPort.h"
#include "support/FakeWhisperModelCachePort.h"
#include "support/FakeWhisperModelStatusPort.h"
#include "support/QuickWaits.h"
#include "support/Screenshots.h"
#include "views/Appearance.h"
#include "views/QmlTestSupport.h"
#include "views/SettingsPageServices.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <dlfcn.h>

using namespace quillory;

namespace {

// Hosts one settings page at a time in a real QQuickWindow. SetUp hands the fakes to the shared
// services object before any page is built, because show() passes that same object to each page it
// creates.
class GeneralAndAboutPagesWindow : public ::testing::Test {
protected:
    // The fakes stay owned by the fixture's shared pointers, and the services object receives only
    // their raw pointers. Every fake therefore lives until the fixture ends, which is after
    // TearDown has destroyed the page.
    void SetUp() override {
        // Mesa's software renderer stays loaded so that the leak checker can name it.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
        services.setWhisperModelCachePort(cache.get());
        services.setAccessibilityPermissionPort(accessibility.get());
        services.setUsageStatsPort(stats.get());
        services.setUpdateCheckPort(update.get());
        services.setUrlOpener(opener);
        services.setWhisperModelStatusPort(modelStatus.get());
        accessibility->canOpen = false; // as on this desktop
        cache->downloaded = {WhisperModel::Base, WhisperModel::Largev3Turbo};
        HistoryStats figures;
        figures.totalCharacters = 12345;
        // Five and a half hours in seconds, 19800.
        figures.timeSavedSeconds = 5.5 * 3600;
        figures.wordsPerMinute = 87;
        figures.totalEntries = 214;
        stats->figures = figures;
        // Gives the update state a last check time before either page reads it.
        update->current.lastCheck = QDateTime::currentDateTime();
    }
    // The page goes first, while the appearance is still forced. Appearance is shared, so the
    // forced choice is then cleared, and a later test does not start in whatever appearance the
    // last loop pass left.
    void TearDown() override {
        page.reset();
        Appearance::shared().setForcedDark(std::nullopt);
    }
    // False (and a test failure) when the page does not build.
    bool show(const char* type) {
        // The previous page is destroyed before the next is created. Without this, the light
        // pass's page would stay in the window's content item under the dark pass's page.
        page.reset();
        // For example, show("MainSettingsPage") builds the source "import QtQuick\nimport
        // Quillory.Views\nMainSettingsPage { width: 760; height: 720 }".
        page = qml.create(QByteArray("import QtQuick\nimport Quillory.Views\n") + type +
                              " { width: 760; height: 720 }",
                          {});
        if (!page)
            return false;
        auto* item = qobject_cast<QQuickItem*>(page.get());
        // The page gets the fixture's services, with the fakes that SetUp wired in, as its
        // services property.
        item->setProperty("services", QVariant::fromValue<QObject*>(&services));
        // The window takes the page's own 760 × 720 size, so the page fills it exactly.
        window.resize(760, 720);
        item->setParentItem(window.contentItem());
        window.setTitle(QStringLiteral("Quillory 設定"));
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    // Searches the window's content item by objectName, so it finds items in whichever page is
    // current. It returns null when no item has that name.
    QQuickItem* item(const char* name) const {
        return qobject_cast<QQuickItem*>(
            test::findNamed(window.contentItem(), QString::fromLatin1(name)));
    }
    // Positions and sizes are read once the window has laid out the last change.
    void scrollTo(double contentY) {
        ASSERT_TRUE(test::waitForLayout(window));
        QObject* flick = item("pageScroll");
        // The furthest the flickable can scroll. For example, a contentHeight of 1500 in the
        // 720-high window gives 780, so scrollTo(1e6) lands at 780 and scrollTo(0) lands at 0.
        const double end = flick->property("contentHeight").toDouble() - window.height();
        // When the content is shorter than the window, end is negative. The max keeps the upper
        // bound at 0, which std::clamp needs because its low bound may not exceed its high bound.
        flick->setProperty("contentY", std::clamp(contentY, 0.0, std::max(0.0, end)));
        ASSERT_TRUE(test::waitForLayout(window));
    }
    // Scrolls so the target sits margin pixels below the window's top. With contentY 200, the
    // target at scene y 500 and a margin of 120, contentY becomes 580 and the target ends at scene
    // y 120.
    void bringToTop(QQuickItem* target, double margin) {
        ASSERT_TRUE(test::waitForLayout(window));
        QObject* flick = item("pageScroll");
        // The scene y is measured from the window's top, so adding the current contentY gives the
        // target's place within the content.
        const double y = target->mapToScene(QPointF(0, 0)).y();
        scrollTo(flick->property("contentY").toDouble() + y - margin);
    }
    // Clicks the centre of the target, mapped to window coordinates only after layout, so a scroll
    // just made is taken into account.
    void click(QQuickItem* target) {
        ASSERT_TRUE(test::waitForLayout(window));
        QTest::mouseClick(
            &window, Qt::LeftButton, {},
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    void keep(const QString& name) { test::Screenshots::keep(window, name); }
    // Polls the popup's opened property for up to 2000 ms until it equals the wanted value. The
    // same helper waits for both opening and closing.
    bool waitOpened(QObject* popup, bool opened) {
        return QTest::qWaitFor([&] { return popup->property("opened").toBool() == opened; }, 2000);
    }

    // Members are built in declaration order, and services is constructed from settingsManager, so
    // settingsManager must come first.
    SettingsManager settingsManager;
    SettingsPageServices services{settingsManager};
    std::shared_ptr<test::FakeWhisperModelCachePort> cache =
        std::make_shared<test::FakeWhisperModelCachePort>();
    std::shared_ptr<test::FakeAccessibilityPermissionPort> accessibility =
        std::make_shared<test::FakeAccessibilityPermissionPort>();
    std::shared_ptr<test::FakeUsageStatsPort> stats = std::make_shared<test::FakeUsageStatsPort>();
    std::shared_ptr<test::FakeUpdateCheckPort> update =
        std::make_shared<test::FakeUpdateCheckPort>();
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    std::shared_ptr<test::FakeWhisperModelStatusPort> modelStatus =
        std::make_shared<test::FakeWhisperModelStatusPort>();
    test::QmlTestEngine qml;
    QQuickWindow window;
    // Owns the root object of the current page. It is declared after qml and window, so it is
    // destroyed before both.
    std::unique_ptr<QObject> page;
};

} // namespace

TEST_F(GeneralAndAboutPagesWindow, GeneralPageInBothAppearancesWithItsPopovers) {
    for (const bool dark : {false, true}) {
        Appearance::shared().setForcedDark(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        // The loop's second pass starts from default settings again, undoing the Whisper engine
        // that the first pass set.
        settingsManager.setSettings(AppSettings::defaults());
        ASSERT_TRUE(show("MainSettingsPage"));
        scrollTo(0);
        keep(QStringLiteral("general-top") + suffix);

        // The language list opens below its field, inside the window.
        QQuickItem* languageRow = item("languageRow");
        auto* field =
            qobject_cast<QQuickItem*>(test::findNamed(languageRow, QStringLiteral("selectField")));
        QObject* popup = languageRow->findChild<QObject*>(QStringLiteral("selectPopup"));
        ASSERT_TRUE(field && popup);
        // A 120 pixel margin puts the field near the window's top, which leaves room below it for
        // the list to open inside the window.
        bringToTop(field, 120);
        click(field);
        ASSERT_TRUE(waitOpened(popup, true));
        keep(QStringLiteral("general-language-open") + suffix);
        // A second click on the field closes the list. Waiting for it to close keeps the list out
        // of the next screenshots.
        click(field);
        ASSERT_TRUE(waitOpened(popup, false));

        // Whisper: its card with the model list open, the streaming row dimmed.
        settingsManager.update([](AppSettings& s) {
            s.speechEngine = SpeechRecognitionEngine::Whisper;
            s.streamingMode = StreamingMode::Floating;
        });
        // The page is not rebuilt after the settings change; scrollTo waits for layout, so the
        // shot shows the card that the change brought in.
        scrollTo(0);
        keep(QStringLiteral("general-whisper") + suffix);
        // The model's state on the Whisper card: a download under way, then a failed one.
        modelStatus->setStatus(
            WhisperModelStatus{WhisperModelStatus::Phase::Downloading, 0.45, {}});
        keep(QStringLiteral("general-model-downloading") + suffix);
        modelStatus->setStatus(WhisperModelStatus{
            WhisperModelStatus::Phase::Failed, 0,
            QStringLiteral("Whisperモデルの読み込みに失敗しました: モデルをダウンロードできません: "
                           "Host huggingface.co not found")});
        keep(QStringLiteral("general-model-failed") + suffix);
        // The model is back to ready before its list is opened, so the list's screenshots show the
        // ready card.
        modelStatus->setStatus(WhisperModelStatus{WhisperModelStatus::Phase::Ready, 1, {}});
        QQuickItem* modelRow = item("whisperModelRow");
        auto* modelField =
            qobject_cast<QQuickItem*>(test::findNamed(modelRow, QStringLiteral("modelField")));
        QObject* modelPopup = modelRow->findChild<QObject*>(QStringLiteral("modelPopup"));
        ASSERT_TRUE(modelField && modelPopup);
        bringToTop(modelField, 60);
        click(modelField);
        ASSERT_TRUE(waitOpened(modelPopup, true));
        keep(QStringLiteral("general-model-open") + suffix);
        click(modelField);
        ASSERT_TRUE(waitOpened(modelPopup, false));

        // Any large value clamps to the bottom of the page.
        scrollTo(1e6);
        // Taken before the fake answers, so the accessibility row still waits for its answer.
        keep(QStringLiteral("general-bottom-checking") + suffix);
        accessibility->granted = dark; // one of each: missing in light, granted in dark
        accessibility->answer();
        keep(QStringLiteral("general-bottom") + suffix);
        click(item("resetButton"));
        // The alert is looked for among the window's items first and then among the page's
        // children, so either parent passes.
        QObject* alert = window.contentItem()->findChild<QObject*>(QStringLiteral("resetAlert"));
        if (!alert)
            alert = page->findChild<QObject*>(QStringLiteral("resetAlert"));
        ASSERT_TRUE(alert);
        ASSERT_TRUE(waitOpened(alert, true));
        keep(QStringLiteral("general-reset-alert") + suffix);
        // The alert must be closed before the loop rebuilds the page for the next appearance.
        click(item("alertCancel"));
        ASSERT_TRUE(waitOpened(alert, false));
    }
}

TEST_F(GeneralAndAboutPagesWindow, InformationPageInBothAppearancesWithATooltip) {
    for (const bool dark : {false, true}) {
        Appearance::shared().setForcedDark(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        ASSERT_TRUE(show("AboutSettingsPage"));
        scrollTo(0);
        QQuickItem* card = item("statCard1");
        ASSERT_TRUE(card);
        // Hovering the centre of the first statistic card opens its tooltip. No click is needed.
        QTest::mouseMove(
            &window, card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
        QObject* tooltip = card->findChild<QObject*>(QStringLiteral("statTooltip"));
        ASSERT_TRUE(waitOpened(tooltip, true));
        keep(QStringLiteral("about-top-tooltip") + suffix);
        // A point far from the card ends the hover, so the tooltip closes before scrolling.
        QTest::mouseMove(&window, QPoint(5, 5));
        ASSERT_TRUE(waitOpened(tooltip, false));

        scrollTo(1e6);
        keep(QStringLiteral("about-bottom") + suffix);
        update->set([](UpdateCheckState& s) { s.isChecking = true; });
        keep(QStringLiteral("about-checking") + suffix);
        update->set([](UpdateCheckState& s) {
            s.isChecking = false;
            s.lastFailure = QStringLiteral("Connection refused");
        });
        keep(QStringLiteral("about-check-failed") + suffix);
        // The failure is cleared first, so the no-feed screenshot shows only the missing feed.
        update->set([](UpdateCheckState& s) { s.lastFailure.clear(); });
        // A build without an update feed: the button looks disabled and the page says why.
        update->set([](UpdateCheckState& s) {
            s.canCheck = false;
            s.hasFeed = false;
        });
        keep(QStringLiteral("about-no-feed") + suffix);
        // Checking and the feed are restored, so the second pass sees the update state as the
        // first pass did.
        update->set([](UpdateCheckState& s) {
            s.canCheck = true;
            s.hasFeed = true;
        });
    }
}
