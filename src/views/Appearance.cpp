/*
 * Tracks whether the app looks light or dark and serves the matching system colours. The value is
 * set from the application palette's window colour when the shared instance is built. An
 * application event filter calls refresh on each palette change, and setForcedDark also calls
 * refresh. refresh emits changed only when the value flips. Every colour getter reads the cached
 * dark_ flag, so it costs no palette lookup.
 */
#include "views/Appearance.h"

#include "views/Rgb.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

namespace quillory {

Appearance& Appearance::shared() {
    // The function-local static is built once, on first use, and never deleted, so references to
    // it stay valid for the life of the process.
    static Appearance* instance = new Appearance();
    return *instance;
}

Appearance* Appearance::create(QQmlEngine*, QJSEngine*) {
    Appearance* instance = &shared();
    // CppOwnership keeps a QML engine's garbage collector from deleting the shared object when
    // that engine is torn down.
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

Appearance::Appearance() {
    if (auto* app = QGuiApplication::instance())
        app->installEventFilter(this);
    // forced_ is still empty here, so the first value comes straight from the palette.
    dark_ = isDarkWindowColor(QGuiApplication::palette().color(QPalette::Window));
}

bool Appearance::isDark() const {
    return dark_;
}

void Appearance::setForcedDark(std::optional<bool> dark) {
    forced_ = dark;
    refresh();
}

bool Appearance::isDarkWindowColor(const QColor& window) {
    // For example, a grey window of 0.196 has lightness 0.196 and counts as dark, while a 0.925
    // grey counts as light.
    return window.lightnessF() < 0.5;
}

void Appearance::refresh() {
    const bool dark =
        forced_.value_or(isDarkWindowColor(QGuiApplication::palette().color(QPalette::Window)));
    // Forcing the value it already has, such as true while already dark, emits nothing.
    if (dark == dark_)
        return;
    dark_ = dark;
    emit changed();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QGuiApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    // The base filter returns false, so the palette event still reaches the application.
    return QObject::eventFilter(watched, event);
}

// The system's dynamic colours, in their light and dark values.
QColor Appearance::labelColor() const {
    return dark_ ? rgb(1, 1, 1, 0.85) : rgb(0, 0, 0, 0.85);
}
QColor Appearance::secondaryLabelColor() const {
    return dark_ ? rgb(1, 1, 1, 0.55) : rgb(0, 0, 0, 0.5);
}
QColor Appearance::separatorColor() const {
    return dark_ ? rgb(1, 1, 1, 0.1) : rgb(0, 0, 0, 0.1);
}
QColor Appearance::windowBackgroundColor() const {
    return dark_ ? rgb(0.196, 0.196, 0.196) : rgb(0.925, 0.925, 0.925);
}
QColor Appearance::controlBackgroundColor() const {
    return dark_ ? rgb(0.118, 0.118, 0.118) : rgb(1, 1, 1);
}
QColor Appearance::systemRed() const {
    return dark_ ? rgb(1, 0.271, 0.227) : rgb(1, 0.231, 0.188);
}
QColor Appearance::systemOrange() const {
    return dark_ ? rgb(1, 0.624, 0.039) : rgb(1, 0.584, 0);
}
QColor Appearance::systemGray() const {
    return rgb(0.557, 0.557, 0.576);
}

} // namespace quillory
