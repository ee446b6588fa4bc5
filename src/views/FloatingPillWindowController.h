#pragma once

#include "common/ScreenEnvironment.h"
#include "common/ScreenPositionTracker.h"
#include "platform/X11InputProxy.h"
#include "views/FloatingPillState.h"
#include "views/FloatingPillViewModel.h"
#include "views/FloatingPillWindow.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace quillory {

// Owns the floating pill: its window near the bottom of the screen under the pointer, its view
// model and the position tracker. The application core shows and hides it and hands it the
// state, loading progress, levels, blocked messages and streaming text; the pill's clicks and
// menu come back as signals. Main thread only, except updateAudioLevel.
class FloatingPillWindowController : public QObject {
    Q_OBJECT

public:
    // Whether the history holds an entry to paste again (the application asks its history);
    // without one the menu's paste entry stays disabled.
    using LatestEntryCheck = std::function<bool()>;

    explicit FloatingPillWindowController(
        std::shared_ptr<ScreenEnvironment> screens = ScreenEnvironment::system(),
        LatestEntryCheck hasLatestEntry = {});
    ~FloatingPillWindowController() override;

    void show();
    void hide();
    // The X server has gone away: from now on nothing here talks to it. The window is left
    // standing as it is (taking it down would talk to the server) and no longer shown, hidden,
    // moved or reshaped; the view model still takes what it is given.
    void abandonDisplay();

    void setState(const FloatingPillState& state);
    void setLoading(double progress, const QString& status);
    // From any thread; levels reach the model in the order they were handed over.
    void updateAudioLevel(float level);
    void setDemoMode(bool on);
    void showBlockedMessage(const QString& reason, double duration);
    void updateRecognizedText(const QString& text);
    void startStreamingText();
    void updateStreamingText(const QString& text);
    void endStreamingText();

    void setLatestEntryCheck(LatestEntryCheck check) { hasLatestEntry_ = std::move(check); }
    // The paste-last shortcut in force, named beside the menu's paste entry (the settings'
    // default until set).
    void setPasteLastShortcut(std::uint32_t keyCode, std::uint64_t modifiers,
                              std::int64_t tapCount);
    // False while the paste-last combination does not fire (refused, missing from the layout):
    // the menu then names none, as the tray does.
    void setPasteLastShortcutWorks(bool works);

    FloatingPillViewModel& viewModel() { return viewModel_; }
    ScreenPositionTracker& positionTracker() { return positionTracker_; }
    FloatingPillWindow* window() const { return window_.get(); }
    QQuickItem* pillView() const { return hostingView_.get(); }

    // Context-menu commands.
    void pasteLastTranscriptionClicked();
    void showHistoryClicked();
    void settingsClicked();
    void quitClicked();

    // The pill's menu (built afresh each time).
    std::unique_ptr<QMenu> makeContextMenu();

    // The window frame around the pill rectangle `pill`: as wide and high as the window's
    // content, sharing the pill's horizontal centre and bottom edge.
    static QRect windowFrameAround(const QRectF& pill, QSizeF windowSize);

signals:
    // The pill's clicks.
    void startRecordingRequested();
    void stopRecordingRequested();
    void cancelRecordingRequested();
    // The context menu's commands.
    void pasteLastTranscriptionRequested();
    void historyRequested();
    void settingsRequested();
    void quitRequested();

public slots:
    // A right click on the pill: pops the menu up at the centre of the window; nothing without
    // a window.
    void showContextMenu();

private slots:
    void updateWindowShape();

private:
    void setupViewModel();
    void setupPositionTracker();
    void moveToScreen(const ScreenDescription& screen);
    void handleWindowMoved();
    void handleProxyEvent(const X11InputProxy::Event& event);
    // Names the paste-last shortcut in force beside the paste entry, and lets its key choose it.
    void describePasteEntry(QAction& paste) const;

    std::unique_ptr<FloatingPillWindow> window_;
    std::unique_ptr<QQuickItem> hostingView_;
    FloatingPillViewModel viewModel_;
    std::shared_ptr<ScreenEnvironment> screens_;
    ScreenPositionTracker positionTracker_;
    QSizeF pillSize_;
    QSizeF maxWindowSize_;

    // The shapes last given to the window system, so that unchanged frames cost nothing.
    struct WindowShape {
        bool compositing;
        QRect frame, pillArea, capsule, card, caption;
        bool operator==(const WindowShape&) const = default;
    };
    std::optional<WindowShape> appliedShape_;

    LatestEntryCheck hasLatestEntry_;
    // "Ctrl + Super + V"; empty without a paste-last shortcut.
    QString pasteLastHint_;
    // The paste-last key as the open menu answers it, with its modifiers; none when the shortcut
    // is no single press.
    std::optional<std::uint32_t> pasteLastMenuKeyCode_;
    std::uint64_t pasteLastMenuModifiers_ = 0;
    bool pasteLastWorks_ = true;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QMenu> openMenu_;
    // The paste entry of openMenu_, told of each change of the paste-last shortcut while open.
    QPointer<QAction> openPasteEntry_;
    QPointer<QVariantAnimation> moveAnimation_;
    bool displayAbandoned_ = false;
    // Without a compositor: the pointer around the drawn shapes, where the window cannot take it.
    X11InputProxy inputProxy_;
    QPoint proxyPressPosition_;
};

} // namespace quillory
