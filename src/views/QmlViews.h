#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace quillory {

// The QML module "Quillory.Views" (the views of the pill and the settings window) compiled into
// the program. Its files live at qrc:/Quillory/Views/<File>.qml.
class QmlViews {
public:
    static constexpr const char* uri = "Quillory.Views";

    // Registers the module's C++ types and the fonts; safe to call more than once.
    static void registerTypes();
    // Prepares an engine to import the module.
    static void prepare(QQmlEngine& engine);
    static QUrl fileUrl(const QString& fileName);
};

} // namespace quillory
