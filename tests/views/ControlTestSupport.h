#pragma once

#include "views/QmlTestSupport.h"

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace quillory::test {

// A window on the offscreen platform holding one QML scene built from inline source, with the
// pointer helpers the control tests share.
class ControlHost {
public:
    explicit ControlHost(QSize size = {900, 700});
    ~ControlHost();

    // Builds `body` (QML, after the imports of the module and the controls) as the window's
    // content; false and a test failure when it does not build.
    bool build(const QByteArray& body, const QVariantMap& properties = {});
    QQuickItem* root() const { return root_.get(); }
    QQuickWindow& window() { return window_; }
    QmlTestEngine& qml() { return qml_; }
    // The item below the root (or anywhere in the window's overlay, for popups) with that name.
    QQuickItem* item(const QString& name) const;
    QQuickItem* item(const char* name) const { return item(QString::fromLatin1(name)); }

    // Scene point of a position inside `target`, its centre by default.
    static QPointF scenePoint(QQuickItem* target, std::optional<QPointF> local = std::nullopt);
    void click(QQuickItem* target, std::optional<QPointF> local = std::nullopt);
    void clickAt(QPointF scene);
    void press(QQuickItem* target);
    void release(QQuickItem* target);
    // Points at `target` once the window has laid it out.
    void hover(QQuickItem* target);
    // The root's property `name` as a list (a JS array the scene appends to).
    QVariantList list(const char* name) const;

private:
    QmlTestEngine qml_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
};

} // namespace quillory::test
