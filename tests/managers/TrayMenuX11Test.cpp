// The status item in a real tray (trayer on a private X display): the icon appears, a click opens
// the menu, a menu row and a key shown in the menu reach the listener, and the icon turns red
// while recording.
#include "managers/TrayMenuManager.h"
#include "platform/TrayStatusItem.h"
#include "support/Screenshots.h"
#include "views/Appearance.h"
#include "views/Fonts.h"
#include "views/TrayIconEngine.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

// Xlib's macros clash with Qt's and GoogleTest's names: included last.
#include <X11/Xlib.h>

using namespace quillory;

namespace {

// Hears the menu's requests while it lives.
class MenuListener : public QObject {
public:
    QStringList calls;
    void listenTo(TrayMenuManager& menu) {
        connect(&menu, &TrayMenuManager::settingsRequested, this,
                [this] { calls << QStringLiteral("settings"); });
        connect(&menu, &TrayMenuManager::historyRequested, this,
                [this] { calls << QStringLiteral("history"); });
        connect(&menu, &TrayMenuManager::languageChosen, this,
                [this](const QString& c) { calls << c; });
        connect(&menu, &TrayMenuManager::microphoneChosen, this,
                [this](const QString& d) { calls << d; });
        connect(&menu, &TrayMenuManager::updateCheckRequested, this,
                [this] { calls << QStringLiteral("updates"); });
        connect(&menu, &TrayMenuManager::pasteLastTranscriptionRequested, this,
                [this] { calls << QStringLiteral("paste"); });
        connect(&menu, &TrayMenuManager::quitRequested, this,
                [this] { calls << QStringLiteral("quit"); });
    }
};

bool runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

void clickAt(QPoint global) {
    ASSERT_TRUE(
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(global.x()),
                 QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")}));
}

// The icon's window: the tray embeds it, so it is a visible window of ours of the icon's size
// that is neither the menu nor anything's transient.
QWindow* trayIconWindow(const QSystemTrayIcon* tray) {
    const QSize size = tray->geometry().size();
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->isVisible() && window->size() == size && !window->transientParent() &&
            window->objectName() != QStringLiteral("QMenuClassWindow"))
            return window;
    }
    return nullptr;
}

struct XArea {
    QRect rect;
    bool viewable = false;
};

XArea onScreen(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {QRect(x, y, attributes.width, attributes.height), attributes.map_state == IsViewable};
}

// The window of the root's children that holds `window`: the tray's own top-level window.
Window topLevelOf(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    for (;;) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

// Where the embedded icon lies on the screen, once the tray has placed it for good. A tray that
// sizes itself to its icons (trayer here) first embeds the icon and then grows and moves its own
// window: until it has, the icon lies partly outside the tray or the tray partly off the screen,
// and a click there misses. The X server is asked each time; Qt's idea of where an embedded
// window lies can lag behind the tray's moves.
std::optional<QRect> settledIconArea(const QSystemTrayIcon* tray) {
    QWindow* window = trayIconWindow(tray);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!window || !x11)
        return std::nullopt;
    Display* display = x11->display();
    const auto icon = onScreen(display, static_cast<Window>(window->winId()));
    const Window holder = topLevelOf(display, static_cast<Window>(window->winId()));
    if (!holder || holder == static_cast<Window>(window->winId()))
        return std::nullopt; // not embedded yet
    const auto trayArea = onScreen(display, holder);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (!icon.viewable || !trayArea.viewable || icon.rect.isEmpty() ||
        !trayArea.rect.contains(icon.rect) || !screen.contains(trayArea.rect))
        return std::nullopt;
    return icon.rect;
}

// How many pixels of `area` are mostly red.
int redPixels(const QImage& image, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 110 && c.blue() < 110)
                ++count;
        }
    }
    return count;
}

} // namespace

// A tray for the test's display, ended with the test whatever happens.
struct Trayer {
    QProcess process;
    ~Trayer() {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
};

TEST(TrayMenu, IconAppearsInTheTrayAndItsMenuOpens) {
    Trayer tray;
    QProcess& trayer = tray.process;
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("28"), QStringLiteral("--transparent"),
                  QStringLiteral("false"), QStringLiteral("--SetDockType"),
                  QStringLiteral("true")});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));

    // As the program does at start-up: the UI typeface, and a tray drawing the views' icon.
    Fonts::install();
    auto listener = std::make_shared<MenuListener>();
    {
        TrayMenuManager manager(
            [] { return std::make_unique<TrayStatusItem>(&TrayIconEngine::icon); },
            [] { return Appearance::shared().systemRed(); });
        listener->listenTo(manager);
        manager.setup(QStringLiteral("ja"), QStringLiteral("default"), 49, 0x80000);
        auto* item = dynamic_cast<TrayStatusItem*>(manager.statusItem());
        ASSERT_TRUE(item);
        QSystemTrayIcon* icon = item->trayIcon();
        QRect iconArea;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto area = settledIconArea(icon);
                iconArea = area.value_or(QRect());
                return area.has_value();
            },
            20000));

        // A click on the icon opens the menu. On a heavily loaded machine a click on an icon that
        // looked settled was seen to open nothing (trayer may still rearrange its icons): the
        // place is read again and the click repeated until the menu is open.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (manager.menu()->isVisible())
                    return true;
                if (const auto area = settledIconArea(icon)) {
                    iconArea = *area;
                    clickAt(iconArea.center());
                }
                return QTest::qWaitFor([&] { return manager.menu()->isVisible(); }, 3000);
            },
            60000))
            << "the menu never opened";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.menu()->windowHandle(), 10000));
        const QImage open = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        test::Screenshots::keep(open, QStringLiteral("tray-menu-open.png"));
        EXPECT_EQ(redPixels(open, iconArea), 0);

        // A row of the real menu reaches the listener.
        QAction* history = manager.menu()->actions()[5];
        const QRect row = manager.menu()->actionGeometry(history);
        clickAt(manager.menu()->mapToGlobal(row.center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !listener->calls.isEmpty(); }, 5000));
        EXPECT_EQ(listener->calls, QStringList{QStringLiteral("history")});
        EXPECT_FALSE(manager.menu()->isVisible());

        // The open menu holds the keyboard; the key shown beside "設定..." (Super + ,) still
        // chooses it.
        listener->calls.clear();
        // Drawn as under a dark desktop theme, for looking at.
        QPalette dark(QColor(0x2b, 0x2b, 0x2d));
        for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            dark.setColor(role, QColor(0x2b, 0x2b, 0x2d));
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(role, Qt::white);
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(QPalette::Disabled, role, QColor(0x8a, 0x8a, 0x8e));
        manager.menu()->setPalette(dark);
        clickAt(iconArea.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.menu()->isVisible(); }, 5000));
        // On the screen, holding the keyboard, and drawn.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.menu()->windowHandle(), 10000));
        test::Screenshots::keep(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                QStringLiteral("tray-menu-open-dark.png"));
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"),
                            {QStringLiteral("key"), QStringLiteral("super+comma")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !listener->calls.isEmpty(); }, 5000));
        EXPECT_EQ(listener->calls, QStringList{QStringLiteral("settings")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.menu()->isVisible(); }, 5000));

        // Recording tints the icon red; stopping takes the tint away again.
        manager.setRecordingState(true);
        QImage recording;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                recording = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                return redPixels(recording, iconArea) > 10;
            },
            5000));
        test::Screenshots::keep(recording, QStringLiteral("tray-recording.png"));
        manager.setRecordingState(false);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return redPixels(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                 iconArea) == 0;
            },
            5000));
    }
}
