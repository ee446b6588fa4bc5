#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillory {

// The numbers of the pill's drawing: level-bar heights, dot opacities, the streaming box's
// scroll bar, the loading label and the capsule's colour. Pure functions, shared by the QML
// views (as the `PillMetrics` singleton) and the tests.
class PillMetrics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // level^0.35 × 16 + 2 points; a level that is not a finite number, or below 0, draws the
    // flat 2-point bar.
    Q_INVOKABLE static double barHeight(double level);
    // 1.0 for the current dot, 0.6 for its circular neighbours, 0.25 for the rest.
    Q_INVOKABLE static double dotOpacity(int index, int currentIndex, int dotCount);
    // 1.2 for the current dot, 1 otherwise.
    Q_INVOKABLE static double dotScale(int index, int currentIndex, int dotCount);

    Q_INVOKABLE static bool needsScroll(double contentHeight, double viewportHeight);
    Q_INVOKABLE static double scrollBarHeight(double contentHeight, double viewportHeight);
    Q_INVOKABLE static double scrollBarOffset(double contentHeight, double viewportHeight,
                                              double scrollOffset);

    // "ダウンロード中...", "準備完了" or "読み込み中..." for a loader's status text.
    Q_INVOKABLE static QString shortStatus(const QString& status);
    // How far a soft shadow of this blur radius reaches beyond its shape.
    Q_INVOKABLE static int shadowExtent(double blurRadius);
    // The capsule's fill for a state name ("loading", "blocked", ...) and expansion.
    Q_INVOKABLE static QColor pillBackgroundColor(const QString& stateName, bool expanded);
};

} // namespace quillory
