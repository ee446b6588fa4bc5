#pragma once

#include "views/SettingsWindow.h"

#include <QQuickWindow>

#include <memory>

class QQmlEngine;
class QQuickItem;

namespace quillory {

class SettingsPageServices;

// The settings window: a titled, resizable Qt Quick window (the window manager's own frame,
// titled "Quillory 設定") holding SettingsView, whose pages reach the program through `services`.
class QuickSettingsWindow : public QQuickWindow, public SettingsWindow {
    Q_OBJECT

public:
    QuickSettingsWindow(QQmlEngine& engine, SettingsNavigationItem initialItem,
                        SettingsPageServices& services);
    ~QuickSettingsWindow() override;

    void setFrame(const QRect& frame) override { setGeometry(frame); }
    QRect frame() const override { return geometry(); }
    void center() override;
    void makeKeyAndOrderFront() override;
    void close() override;
    void setShowsInTaskbar(bool shows) override;

    QQuickItem* rootView() const { return root_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void handlePageChange();
    void handleVisibility(QWindow::Visibility visibility);
    void handleFocusWindowChange();

private:
    std::unique_ptr<QQuickItem> root_;
    // Whether the focus was in this window or a popup of its own at the last focus change.
    bool hadFocus_ = false;
};

} // namespace quillory
