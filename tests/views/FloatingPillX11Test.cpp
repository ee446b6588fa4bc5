// The pill's window on a private X display with a window manager: placement under the pointer,
// above other windows on every workspace, no focus taken, clicks beside the pill passing through,
// a dragged position kept; with and without a compositor. Screenshots of every state go to
// QUILLORY_SCREENSHOT_DIR when it is set.
#include "common/UISize.h"
#include "platform/X11WindowTraits.h"
#include "support/QuickWaits.h"
#include "support/Screenshots.h"
#include "views/FloatingPillWindowController.h"
#include "views/QmlTestSupport.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace quillory;

namespace {

// Hears the pill's clicks while it lives.
class PillListener : public QObject {
public:
    QStringList calls;
    void listenTo(FloatingPillWindowController& pill) {
        connect(&pill, &FloatingPillWindowController::startRecordingRequested, this,
                [this] { calls << QStringLiteral("start"); });
        connect(&pill, &FloatingPillWindowController::stopRecordingRequested, this,
                [this] { calls << QStringLiteral("stop"); });
        connect(&pill, &FloatingPillWindowController::cancelRecordingRequested, this,
                [this] { calls << QStringLiteral("cancel"); });
    }
};

// A plain window that counts the mouse presses it receives.
class Backdrop : public QRasterWindow {
public:
    explicit Backdrop(QColor colour)
        : colour_(colour) {}
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), colour_);
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }

private:
    QColor colour_;
};

QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

void xdotool(const QStringList& arguments) {
    runTool(QStringLiteral("xdotool"), arguments);
}

void moveMouse(QPoint p) {
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

void clickAt(QPoint p) {
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

struct Compositor {
    QProcess process;
    ~Compositor() {
        process.terminate();
        process.waitForFinished(3000);
    }
};

QPoint pillCentre(const FloatingPillWindow& window) {
    // The pill sits at the bottom centre of the window.
    return window.geometry().topLeft() + QPoint(230, 214 - 12);
}

} // namespace

class FloatingPillX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Mesa's software renderer is unloaded when the last GL context goes; kept loaded, the
        // leak checker can name it and apply its suppression.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    }
    void SetUp() override {
        backdrop.setGeometry(300, 450, 680, 350);
        backdrop.setFlags(Qt::Window | Qt::FramelessWindowHint);
        backdrop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
        moveMouse({640, 300});
        // The pill is placed on the screen under the pointer.
        ASSERT_TRUE(QTest::qWaitFor([] { return QCursor::pos() == QPoint(640, 300); }));
        controller = std::make_unique<FloatingPillWindowController>();
        listener->listenTo(*controller);
    }
    void TearDown() override { controller.reset(); }

    void showPill() {
        controller->show();
        ASSERT_TRUE(controller->window());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        // Shown in a later turn; its shape follows the first frames drawn.
        ASSERT_TRUE(QTest::qWaitFor([this] { return controller->window()->opacity() == 1.0; }));
        ASSERT_TRUE(test::waitForFrame(*controller->window()));
    }
    // Until the capsule has its idle size again and the window's shape has followed it.
    bool capsuleShrinksBack() {
        auto* capsule = qobject_cast<QQuickItem*>(
            test::findNamed(controller->pillView(), QStringLiteral("capsule")));
        return capsule && QTest::qWaitFor([&] { return capsule->size() == QSizeF(60, 10); }) &&
               test::waitForFrame(*controller->window());
    }
    void shoot(const QString& name) {
        test::Screenshots::keepScreenArea(
            controller->window()->geometry().adjusted(-20, -20, 20, 20), name);
    }
    void shootStates(const QString& suffix) {
        FloatingPillViewModel& model = controller->viewModel();
        moveMouse({50, 50});
        shoot(QStringLiteral("pill-idle%1.png").arg(suffix));
        moveMouse(pillCentre(*controller->window()));
        shoot(QStringLiteral("pill-hover%1.png").arg(suffix));
        moveMouse({50, 50});
        controller->setState(FloatingPillState::recording());
        for (float level : {0.05f, 0.2f, 0.6f, 0.9f, 0.4f, 0.1f, 0.7f, 0.3f})
            controller->updateAudioLevel(level);
        shoot(QStringLiteral("pill-recording%1.png").arg(suffix));
        controller->setState(FloatingPillState::processing());
        shoot(QStringLiteral("pill-processing%1.png").arg(suffix));
        controller->setLoading(0.4, QStringLiteral("モデルをダウンロード中..."));
        shoot(QStringLiteral("pill-loading%1.png").arg(suffix));
        controller->showBlockedMessage(QStringLiteral("モデルを読み込み中です"), 2.0);
        shoot(QStringLiteral("pill-blocked%1.png").arg(suffix));
        controller->setState(FloatingPillState::recording());
        controller->startStreamingText();
        controller->updateStreamingText(
            QStringLiteral("今日は天気がいいので、午後から公園に散歩に行こうと思います。"
                           "それから図書館に寄って、新しい本を借りてきます。"));
        shoot(QStringLiteral("pill-streaming%1.png").arg(suffix));
        controller->endStreamingText();
        // The card is cleared a little after the end, and fades out.
        auto* card = qobject_cast<QQuickItem*>(
            test::findNamed(controller->pillView(), QStringLiteral("streamingCard")));
        ASSERT_TRUE(card);
        ASSERT_TRUE(QTest::qWaitFor([card] { return !card->isVisible(); }));
        controller->setDemoMode(true);
        shoot(QStringLiteral("pill-demo%1.png").arg(suffix));
        controller->setDemoMode(false);
        controller->setState(FloatingPillState::idle());
        model.hoverChanged(false);
    }

    Backdrop backdrop{QColor(236, 236, 236)};
    std::shared_ptr<PillListener> listener = std::make_shared<PillListener>();
    std::unique_ptr<FloatingPillWindowController> controller;
};

TEST_F(FloatingPillX11Test, PlacedAboveEverythingWithoutTakingFocus) {
    showPill();
    FloatingPillWindow* window = controller->window();
    // 40 above the bottom of the 1280 × 800 screen, centred.
    EXPECT_EQ(window->geometry(), QRect(410, 546, 460, 214));

    // The window manager takes the window on in its own time.
    QString state;
    const auto above = [&] { return state.contains(QStringLiteral("_NET_WM_STATE_ABOVE")); };
    // On every workspace: sticky, or on "all desktops" where the manager has no sticky state.
    const auto everywhere = [&] {
        return state.contains(QStringLiteral("_NET_WM_STATE_STICKY")) ||
               state.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"));
    };
    EXPECT_TRUE(QTest::qWaitFor([&] {
        state = runTool(QStringLiteral("xprop"),
                        {QStringLiteral("-id"), QString::number(window->winId()),
                         QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
        return above() && everywhere();
    }));
    EXPECT_TRUE(above()) << state.toStdString();
    EXPECT_TRUE(everywhere()) << state.toStdString();

    // The application being dictated into keeps the focus when the pill is clicked.
    Backdrop editor(QColor(255, 255, 255));
    editor.setGeometry(100, 100, 400, 250);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    clickAt(pillCentre(*window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener->calls.isEmpty(); }, 3000));
    EXPECT_EQ(listener->calls, QStringList{QStringLiteral("start")});
    // A focus taken would arrive from the window manager some time after the click: nothing
    // tells that it will not come, so only a while does.
    QTest::qWait(300);
    EXPECT_EQ(QGuiApplication::focusWindow(), &editor);

    // A click in the pill's window but beside the pill reaches the window below.
    const int before = backdrop.presses;
    clickAt(window->geometry().topLeft() + QPoint(60, 60));
    EXPECT_TRUE(QTest::qWaitFor([&] { return backdrop.presses > before; }, 3000));
    EXPECT_EQ(listener->calls.size(), 1);

    shootStates(QString());
}

// Without a compositor the window is cut to the drawn shapes, yet the idle pill's whole 100 × 24
// area answers the pointer as it does under a compositor: just beside or above the small capsule
// the pill expands, and a click there starts a recording.
TEST_F(FloatingPillX11Test, WithoutACompositorTheWholePillAreaTakesHoverAndClicks) {
    showPill();
    FloatingPillWindow* window = controller->window();
    ASSERT_FALSE(window->mask().isEmpty());
    FloatingPillViewModel& model = controller->viewModel();
    const QPoint spots[] = {QPoint(40, 0), QPoint(-40, 0), QPoint(0, -9)};
    for (const QPoint offset : spots) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(offset.x()).arg(offset.y()).toStdString());
        moveMouse({50, 50});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isHovering(); }, 3000));
        ASSERT_TRUE(capsuleShrinksBack());
        const qsizetype before = listener->calls.size();
        moveMouse(pillCentre(*window) + offset);
        EXPECT_TRUE(QTest::qWaitFor([&] { return model.isHovering(); }, 3000));
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return listener->calls.size() == before + 1; }, 3000));
    }
    // A click that arrives before the capsule could grow under it counts as well.
    moveMouse({50, 50});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isHovering(); }, 3000));
    ASSERT_TRUE(capsuleShrinksBack());
    const QPoint beside = pillCentre(*window) + QPoint(45, 0);
    xdotool({QStringLiteral("mousemove"), QString::number(beside.x()), QString::number(beside.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener->calls.size() == 4; }, 3000));
    EXPECT_EQ(listener->calls, QStringList(4, QStringLiteral("start")));
    EXPECT_EQ(backdrop.presses, 0);
}

TEST_F(FloatingPillX11Test, DraggedPositionIsKeptAcrossHideAndShow) {
    showPill();
    FloatingPillWindow* window = controller->window();
    const QRect start = window->geometry();
    const QPoint grip = pillCentre(*window);
    moveMouse(grip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->viewModel().isHovering(); }, 3000));
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 10; ++step) {
        // A drag is a gesture in time, paced like a hand: the window manager takes the pointer
        // over once the pill has asked it to move the window, and moves made before that are
        // not the window's.
        QTest::qWait(40);
        moveMouse(grip - QPoint(20 * step, 10 * step));
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    // The window rests where it was let go, and that is the place the pill remembers.
    const auto remembered = [this] {
        ScreenPositionTracker& tracker = controller->positionTracker();
        return FloatingPillWindowController::windowFrameAround(
            tracker.calculateWindowFrame(*tracker.currentScreen(), UISize::pillExpanded),
            UISize::pillWithStreamingTextAndDemo);
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return window->geometry().x() < start.x() - 100 && remembered() == window->geometry();
        },
        3000));
    const QRect dropped = window->geometry();
    EXPECT_LT(dropped.x(), start.x() - 100);
    EXPECT_TRUE(listener->calls.isEmpty()); // a drag is not a click

    controller->hide();
    showPill();
    EXPECT_EQ(controller->window()->geometry(), dropped);
}

TEST_F(FloatingPillX11Test, UnderACompositorTransparencyIsDrawnAndClicksStillPassBeside) {
    Compositor compositor;
    compositor.process.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.process.waitForStarted(5000));
    // Compositing once the compositor owns the screen's selection.
    ASSERT_TRUE(QTest::qWaitFor([] { return X11WindowTraits::isCompositing(); }, 10000));
    showPill();
    FloatingPillWindow* window = controller->window();
    EXPECT_TRUE(window->mask().isEmpty());
    const int before = backdrop.presses;
    clickAt(window->geometry().topLeft() + QPoint(60, 60));
    EXPECT_TRUE(QTest::qWaitFor([&] { return backdrop.presses > before; }, 3000));
    clickAt(pillCentre(*window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listener->calls.isEmpty(); }, 3000));
    shootStates(QStringLiteral("-composited"));
}
