/*
 * Owns the pill's window, its QML view and its view model, and ties them to screen tracking,
 * window shaping and the context menu. show builds the engine once, creates the window around the
 * pill on the tracked screen, loads the view, routes its geometry signals to updateWindowShape and
 * starts position monitoring; hide tears this down again. A screen change animates the window onto
 * the new screen, and a user move saves the position and starts the drag cool-down. After
 * abandonDisplay, show, hide, shaping, moves and the menu do nothing. Pill and menu actions leave
 * the controller as signals.
 */
#include "views/FloatingPillWindowController.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/UISize.h"
#include "models/AppSettings.h"
#include "models/HotkeyKeyTable.h"
#include "models/ModifierFlags.h"
#include "models/ShortcutText.h"
#include "platform/MenuKeyEquivalents.h"
#include "platform/PopupMenuWindowType.h"
#include "platform/X11WindowTraits.h"
#include "views/QmlViews.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cmath>

namespace quillory {

FloatingPillWindowController::FloatingPillWindowController(
    std::shared_ptr<ScreenEnvironment> screens, LatestEntryCheck hasLatestEntry)
    : screens_(screens)
    , positionTracker_(std::move(screens))
    , pillSize_(UISize::pillExpanded)
    , maxWindowSize_(UISize::pillWithStreamingTextAndDemo)
    , hasLatestEntry_(std::move(hasLatestEntry))
    , inputProxy_([this](const X11InputProxy::Event& event) { handleProxyEvent(event); }) {
    // The default paste-last shortcut is used until the owner passes the configured one.
    const AppSettings& defaults = AppSettings::defaults();
    setPasteLastShortcut(defaults.lastTranscriptionHotkeyKeyRaw,
                         defaults.lastTranscriptionHotkeyModifiersRaw,
                         defaults.lastTranscriptionHotkeyTapCount);
    setupViewModel();
    setupPositionTracker();
}

void FloatingPillWindowController::setPasteLastShortcut(std::uint32_t keyCode,
                                                        std::uint64_t modifiers,
                                                        std::int64_t tapCount) {
    const bool none = ShortcutText::isEmpty(keyCode, modifiers);
    // An empty shortcut leaves no hint, so the menu entry shows its title alone.
    pasteLastHint_ = none ? QString() : ShortcutText::display(keyCode, modifiers, tapCount);
    // The menu sees single presses only: one tap of a multi-tap shortcut must not paste.
    const bool menuCanAnswer = !none && tapCount == 1;
    pasteLastMenuKeyCode_ = menuCanAnswer ? std::optional(keyCode) : std::nullopt;
    pasteLastMenuModifiers_ = menuCanAnswer ? modifiers : 0;
    // The paste entry of an open menu is rewritten now; menus built later read these fields in
    // makeContextMenu.
    if (openPasteEntry_)
        describePasteEntry(*openPasteEntry_);
}

void FloatingPillWindowController::setPasteLastShortcutWorks(bool works) {
    // describePasteEntry shows the hint and the menu key only while this flag is true.
    pasteLastWorks_ = works;
    if (openPasteEntry_)
        describePasteEntry(*openPasteEntry_);
}

FloatingPillWindowController::~FloatingPillWindowController() {
    // Polling and the animation stop before the window goes, and the view is dropped before the
    // window that contains it.
    positionTracker_.stopMonitoring();
    if (moveAnimation_)
        moveAnimation_->stop();
    hostingView_.reset();
    if (window_) {
        window_->hide();
        window_.reset();
    }
}

void FloatingPillWindowController::setupViewModel() {
    // The callbacks hold a QPointer rather than this, and they emit nothing once the controller is
    // gone.
    QPointer<FloatingPillWindowController> self(this);
    viewModel_.onStartRecording = [self] {
        if (self)
            emit self->startRecordingRequested();
    };
    viewModel_.onStopRecording = [self] {
        if (self)
            emit self->stopRecordingRequested();
    };
    viewModel_.onCancelRecording = [self] {
        if (self)
            emit self->cancelRecordingRequested();
    };
    // Hover needs no action outside the model, which has already set isHovering.
    viewModel_.onHoverChanged = [](bool) {};
}

void FloatingPillWindowController::setupPositionTracker() {
    QPointer<FloatingPillWindowController> self(this);
    positionTracker_.onScreenChanged = [self](const ScreenDescription& screen) {
        if (self)
            self->moveToScreen(screen);
    };
    positionTracker_.onWindowMoved = [self] {
        if (self)
            self->handleWindowMoved();
    };
}

// Centres the window on the pill horizontally and aligns their bottom edges. For a pill at
// (100,500) sized 80×40 and a 300×200 window, x = 140−150 = −10 and y = 540−200 = 340, which gives
// (−10,340,300,200).
QRect FloatingPillWindowController::windowFrameAround(const QRectF& pill, QSizeF windowSize) {
    const double x = pill.center().x() - windowSize.width() * 0.5;
    const double y = pill.y() + pill.height() - windowSize.height();
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                 static_cast<int>(std::lround(windowSize.width())),
                 static_cast<int>(std::lround(windowSize.height())));
}

void FloatingPillWindowController::show() {
    // After abandonDisplay no window is created again.
    if (displayAbandoned_)
        return;
    if (window_) {
        Logger::ui().debug("FloatingPill: ウィンドウは既に存在します");
        return;
    }
    Logger::ui().debug("FloatingPill: ウィンドウを作成します");

    // Falls back to the main screen, and gives up without a window if neither screen is known.
    std::optional<ScreenDescription> screen = positionTracker_.currentScreen();
    if (!screen) {
        screen = screens_->mainScreen();
        Logger::ui().error(
            "FloatingPill: positionTracker.currentScreen がnull、プライマリスクリーンを使用");
        if (!screen) {
            Logger::ui().error("FloatingPill: スクリーンが見つかりません");
            return;
        }
    }

    const QRectF pill = positionTracker_.calculateWindowFrame(*screen, pillSize_);
    // The frame is computed once for the pill size and then widened to maxWindowSize_; nothing in
    // this code resizes the window afterwards.
    const QRect frame = windowFrameAround(pill, maxWindowSize_);

    // One engine is kept across hide and show; only the window and the view are rebuilt.
    if (!engine_) {
        engine_ = std::make_unique<QQmlEngine>();
        QmlViews::prepare(*engine_);
    }
    window_ = std::make_unique<FloatingPillWindow>(frame);
    // The window starts invisible; its opacity goes to 1 in the task posted below, after the first
    // updateWindowShape.
    window_->setOpacity(0);
    window_->setGeometry(frame);

    QQmlComponent component(engine_.get(),
                            QmlViews::fileUrl(QStringLiteral("FloatingPillView.qml")));
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel_)}});
    // qobject_cast gives null when the root item is not a QQuickItem; created is then deleted here
    // because hostingView_ did not take it.
    hostingView_.reset(qobject_cast<QQuickItem*>(created));
    if (!hostingView_) {
        delete created;
        Logger::ui().error("FloatingPill: ビューを作成できません: %s", component.errorString());
        window_.reset();
        return;
    }
    hostingView_->setParentItem(window_->contentItem());
    hostingView_->setPosition(QPointF(0, 0));
    hostingView_->setSize(maxWindowSize_);
    // String-based connects, because these signals are declared in QML and not in C++.
    connect(hostingView_.get(), SIGNAL(contextMenuRequested()), this, SLOT(showContextMenu()));
    connect(hostingView_.get(), SIGNAL(moveRequested()), window_.get(), SLOT(startSystemMove()));
    // A change to any of the four areas re-runs shaping; updateWindowShape returns early when the
    // shape equals the one applied.
    for (const char* signal : {SIGNAL(pillAreaRectChanged()), SIGNAL(capsuleRectChanged()),
                               SIGNAL(cardRectChanged()), SIGNAL(captionRectChanged())})
        connect(hostingView_.get(), signal, this, SLOT(updateWindowShape()));

    // The shapes follow the view's layout, which settles with the first frames.
    connect(window_.get(), &QQuickWindow::frameSwapped, this,
            &FloatingPillWindowController::updateWindowShape);
    // The input proxy follows the window wherever it is moved.
    connect(window_.get(), &QWindow::xChanged, this,
            &FloatingPillWindowController::updateWindowShape);
    connect(window_.get(), &QWindow::yChanged, this,
            &FloatingPillWindowController::updateWindowShape);
    // Shapes given before the window manager took the window on may not hold on its frame:
    // give them again once the window is on screen.
    connect(window_.get(), &FloatingPillWindow::exposed, this, [this] {
        appliedShape_.reset();
        updateWindowShape();
    });
    // Forgets the previous window's shape, so the first update is applied in full.
    appliedShape_.reset();
    window_->show();
    window_->raise();
    updateWindowShape();
    QPointer<FloatingPillWindow> shown(window_.get());
    // The task checks its QPointer to this window: if hide or a later show has replaced the window
    // meanwhile, or the display was abandoned, nothing changes.
    MainThread::scheduler().post(this, [this, shown] {
        if (shown && !displayAbandoned_)
            shown->setOpacity(1.0);
    });
    Logger::ui().debug("FloatingPill: ウィンドウ表示完了");
    // Monitoring starts only after the window exists and is shown; hide stops it first.
    positionTracker_.startMonitoring(*window_);
}

void FloatingPillWindowController::hide() {
    // After abandonDisplay, hide also leaves the window as it is.
    if (displayAbandoned_)
        return;
    positionTracker_.stopMonitoring();
    if (moveAnimation_)
        moveAnimation_->stop();
    openMenu_.reset();
    // Covers nothing, so no proxy pointer area is left once the window is gone.
    inputProxy_.cover({}, {});
    // Cleared so the next show's window gets its shape applied in full.
    appliedShape_.reset();
    hostingView_.reset();
    if (window_) {
        window_->hide();
        window_.reset();
    }
}

void FloatingPillWindowController::abandonDisplay() {
    displayAbandoned_ = true;
    // The pointer polls and the move's steps would ask the server.
    positionTracker_.stopMonitoring();
    if (moveAnimation_)
        moveAnimation_->stop();
}

void FloatingPillWindowController::setState(const FloatingPillState& state) {
    Logger::ui().debug("FloatingPillWindowController: 状態変更 → %s", state.description());
    viewModel_.setState(state);
    // Outside recording, the meter is reset to silence, so the next recording starts with a flat
    // history.
    if (!state.is(FloatingPillState::Kind::Recording)) {
        viewModel_.setAudioLevel(0);
        viewModel_.setAudioLevelHistory(FloatingPillViewModel::flatHistory());
    }
}

void FloatingPillWindowController::setLoading(double progress, const QString& status) {
    // A progress that is not a number shows as 0 rather than reaching an integer conversion.
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100) : 0.0;
    const long long whole = static_cast<long long>(std::clamp(percent, -1e15, 1e15));
    Logger::ui().debug("FloatingPillWindowController: 読み込み中 → %ld%% - %s", whole, status);
    // The view model gets the raw progress; only the log line uses the truncated percent.
    viewModel_.setState(FloatingPillState::loading(progress, status));
}

void FloatingPillWindowController::updateAudioLevel(float level) {
    // Levels may come from another thread; they are then posted with this as owner, so every
    // view-model change happens on the main thread.
    if (MainThread::isCurrent()) {
        viewModel_.updateAudioLevel(level);
        return;
    }
    MainThread::scheduler().post(this, [this, level] { viewModel_.updateAudioLevel(level); });
}

void FloatingPillWindowController::setDemoMode(bool on) {
    Logger::ui().debug("FloatingPillWindowController: デモモード → %{bool}d", on);
    viewModel_.setDemoMode(on);
}

void FloatingPillWindowController::showBlockedMessage(const QString& reason, double duration) {
    viewModel_.showBlockedMessage(reason, duration);
}

void FloatingPillWindowController::updateRecognizedText(const QString& text) {
    viewModel_.setRecognizedText(text);
}

void FloatingPillWindowController::startStreamingText() {
    viewModel_.startStreamingText();
}

void FloatingPillWindowController::updateStreamingText(const QString& text) {
    viewModel_.updateStreamingText(text);
}

void FloatingPillWindowController::endStreamingText() {
    viewModel_.endStreamingText();
}

void FloatingPillWindowController::moveToScreen(const ScreenDescription& screen) {
    // There is nothing to move without a window, and after abandonDisplay no animation starts.
    if (!window_ || displayAbandoned_)
        return;
    const QRect target =
        windowFrameAround(positionTracker_.calculateWindowFrame(screen, pillSize_), maxWindowSize_);
    // Stopping a running move also deletes it, because it was started with DeleteWhenStopped.
    if (moveAnimation_)
        moveAnimation_->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    // The move is a 300 ms cubic ease from the current geometry to the target; each step sets the
    // geometry only while the same window still exists.
    animation->setStartValue(window_->geometry());
    animation->setEndValue(target);
    QPointer<FloatingPillWindow> moving(window_.get());
    connect(animation, &QVariantAnimation::valueChanged, this, [moving](const QVariant& value) {
        if (moving)
            moving->setGeometry(value.toRect());
    });
    moveAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void FloatingPillWindowController::handleWindowMoved() {
    if (!window_)
        return;
    // The finished move is stored, and taps are ignored for 0.5 s, so the release that ends the
    // drag does not toggle recording.
    positionTracker_.saveWindowPosition(*window_);
    viewModel_.startDragCooldown(0.5);
}

namespace {

// Lets showContextMenu find the paste entry again among the menu's children.
const QString pasteEntryName = QStringLiteral("pasteLastEntry");

// An entry with the key shown beside it as the tray menu writes it ("Super + Q"), which chooses
// it while the menu is open.
QAction* addWithKey(QMenu& menu, const QString& title, std::uint64_t modifiers, HotkeyKey key) {
    const std::uint32_t keyCode = HotkeyKeyTable::virtualKeyCode(key);
    // The tab splits the entry into its title and the shortcut text.
    QAction* action = menu.addAction(title + u'\t' + ShortcutText::combination(keyCode, modifiers));
    MenuKeyEquivalents::setKey(*action, keyCode, modifiers);
    return action;
}

} // namespace

std::unique_ptr<QMenu> FloatingPillWindowController::makeContextMenu() {
    auto menu = std::make_unique<QMenu>();
    PopupMenuWindowType::install(*menu);
    MenuKeyEquivalents::install(*menu);
    QAction* paste = menu->addAction(QString());
    paste->setObjectName(pasteEntryName);
    describePasteEntry(*paste);
    // The entry is enabled only when a check was given and it reports an entry; the check runs
    // each time a menu is built.
    paste->setEnabled(hasLatestEntry_ && hasLatestEntry_());
    connect(paste, &QAction::triggered, this,
            &FloatingPillWindowController::pasteLastTranscriptionClicked);
    connect(menu->addAction(QStringLiteral("履歴を表示...")), &QAction::triggered, this,
            &FloatingPillWindowController::showHistoryClicked);
    menu->addSeparator();
    connect(addWithKey(*menu, QStringLiteral("設定..."), ModifierFlags::command, HotkeyKey::Comma),
            &QAction::triggered, this, &FloatingPillWindowController::settingsClicked);
    menu->addSeparator();
    connect(
        addWithKey(*menu, QStringLiteral("Quilloryを終了"), ModifierFlags::command, HotkeyKey::Q),
        &QAction::triggered, this, &FloatingPillWindowController::quitClicked);
    return menu;
}

void FloatingPillWindowController::describePasteEntry(QAction& paste) const {
    const QString title = QStringLiteral("最後の文字起こしを貼り付け");
    // The hint shows only while the shortcut works; a multi-tap shortcut shows its hint but gets
    // no menu key, because pasteLastMenuKeyCode_ is empty for it.
    const bool named = pasteLastWorks_ && !pasteLastHint_.isEmpty();
    paste.setText(named ? title + u'\t' + pasteLastHint_ : title);
    if (pasteLastWorks_ && pasteLastMenuKeyCode_)
        MenuKeyEquivalents::setKey(paste, *pasteLastMenuKeyCode_, pasteLastMenuModifiers_);
    else
        MenuKeyEquivalents::clearKey(paste);
}

void FloatingPillWindowController::showContextMenu() {
    if (!window_ || !hostingView_ || displayAbandoned_)
        return;
    // Each request builds a new menu; assigning to openMenu_ drops the previous one.
    openMenu_ = makeContextMenu();
    openPasteEntry_ = openMenu_->findChild<QAction*>(pasteEntryName);
    // The menu opens at the window's centre; for a 300×200 window that is local (150,100), mapped
    // to screen coordinates.
    const QPoint centre(static_cast<int>(maxWindowSize_.width() / 2),
                        static_cast<int>(maxWindowSize_.height() / 2));
    openMenu_->popup(window_->mapToGlobal(centre));
}

void FloatingPillWindowController::pasteLastTranscriptionClicked() {
    emit pasteLastTranscriptionRequested();
}

void FloatingPillWindowController::showHistoryClicked() {
    emit historyRequested();
}

void FloatingPillWindowController::settingsClicked() {
    emit settingsRequested();
}

void FloatingPillWindowController::quitClicked() {
    emit quitRequested();
}

namespace {
QRect toRect(const QVariant& value) {
    // toAlignedRect takes the smallest integer rectangle that contains the fractional one, so no
    // shape loses an edge pixel.
    return value.toRectF().toAlignedRect();
}

// A region covering rounded rectangles, pixel for pixel.
QRegion roundedRegion(const QList<std::pair<QRect, double>>& shapes, QSize size) {
    // In a 1-bit bitmap, color0 pixels fall outside the region and color1 pixels inside; empty
    // rectangles are skipped, so collapsed shapes add nothing.
    QBitmap bitmap(size);
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    for (const auto& [rect, radius] : shapes) {
        if (!rect.isEmpty())
            painter.drawRoundedRect(rect, radius, radius);
    }
    painter.end();
    return QRegion(bitmap);
}
} // namespace

// Only the pill area, the card and the caption take the pointer; the rest of the window lets it
// through. Without a compositor the transparent rest would show black, so the window is then cut
// to the visible shapes themselves; X takes a window's input only inside its drawn shape, so the
// input proxy takes the pointer in the rest of those areas (around the small idle capsule).
void FloatingPillWindowController::updateWindowShape() {
    // Shaping is done only through X11WindowTraits; without it the window keeps its full
    // rectangle.
    if (!window_ || !hostingView_ || displayAbandoned_ || !X11WindowTraits::isAvailable())
        return;
    const WindowShape shape{X11WindowTraits::isCompositing(),
                            window_->geometry(),
                            toRect(hostingView_->property("pillAreaRect")),
                            toRect(hostingView_->property("capsuleRect")),
                            toRect(hostingView_->property("cardRect")),
                            toRect(hostingView_->property("captionRect"))};
    // Repeated frameSwapped and move signals end here when nothing has changed.
    if (appliedShape_ == shape)
        return;
    // reshaped leaves out the frame: a pure move keeps the mask and input region, which are
    // relative to the window, and only the proxy below follows the new position.
    const bool reshaped =
        !appliedShape_ || appliedShape_->compositing != shape.compositing ||
        appliedShape_->pillArea != shape.pillArea || appliedShape_->capsule != shape.capsule ||
        appliedShape_->card != shape.card || appliedShape_->caption != shape.caption;
    appliedShape_ = shape;
    // Takes the pointer in the pill area, the card and the caption, all in window coordinates.
    const QRegion input = QRegion(shape.pillArea).united(shape.card).united(shape.caption);
    if (shape.compositing) {
        if (reshaped) {
            // With a compositor the transparent parts show as transparent, so the mask is cleared
            // and the input region alone lets clicks pass through the rest; the proxy covers
            // nothing.
            window_->setMask(QRegion());
            X11WindowTraits::setInputRegion(*window_, input);
        }
        inputProxy_.cover({}, {});
        return;
    }
    // The capsule and the caption are fully rounded, with a radius of half their height, and the
    // card has 16 px corners; a 40 px tall capsule gets radius 20.
    const QRegion visible = roundedRegion({{shape.capsule, shape.capsule.height() / 2.0},
                                           {shape.card, 16},
                                           {shape.caption, shape.caption.height() / 2.0}},
                                          window_->size());
    if (reshaped) {
        window_->setMask(visible);
        X11WindowTraits::setInputRegion(*window_, input);
    }
    // The proxy covers the input parts that the mask cuts away, such as the pill area around a
    // small capsule, scaled by the device pixel ratio.
    inputProxy_.cover(shape.frame, input.subtracted(visible), window_->devicePixelRatio());
}

// The pointer around the small capsule, as the pill's own area would take it: entering hovers
// (the capsule grows under the pointer, and the window takes over), leaving elsewhere ends the
// hover, and a click that comes before the capsule has grown is a click on the pill.
void FloatingPillWindowController::handleProxyEvent(const X11InputProxy::Event& event) {
    // Until a shape is applied the pill area is unknown, so events are ignored.
    if (!appliedShape_)
        return;
    const bool inPill = appliedShape_->pillArea.contains(event.position);
    switch (event.kind) {
    case X11InputProxy::Event::Kind::Enter:
        if (inPill)
            viewModel_.hoverChanged(true);
        break;
    case X11InputProxy::Event::Kind::Leave:
        // Only a model that is hovering is told, so repeated leaves do not call onHoverChanged
        // again.
        if (!inPill && viewModel_.isHovering())
            viewModel_.hoverChanged(false);
        break;
    case X11InputProxy::Event::Kind::Press:
        // The press is only remembered here; any action comes with the release.
        proxyPressPosition_ = event.position;
        break;
    case X11InputProxy::Event::Kind::Release:
        // A release counts as a click only inside the pill area and within 3 px (Manhattan) of its
        // press: a press at (10,10) and a release at (12,11) give 3, which is still a click.
        if (!inPill || (event.position - proxyPressPosition_).manhattanLength() > 3)
            break;
        if (event.button == Qt::LeftButton)
            viewModel_.handleTap();
        else if (event.button == Qt::RightButton)
            showContextMenu();
        break;
    }
}

} // namespace quillory
