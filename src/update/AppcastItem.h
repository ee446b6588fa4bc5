#pragma once

#include <QString>
#include <QUrl>

namespace quillory {

// One release announced by the update feed.
struct AppcastItem {
    QString version;
    QUrl downloadUrl;
};

} // namespace quillory
