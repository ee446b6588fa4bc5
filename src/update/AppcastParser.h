#pragma once

#include "update/AppcastItem.h"

#include <QByteArray>

#include <optional>

namespace quillory {

// Reads an RSS appcast: each <item> names a version (sparkle:shortVersionString or
// sparkle:version, as an element or as an attribute of its <enclosure>) and a download address
// (the enclosure's url, else <link>). Only https addresses count as download addresses.
class AppcastParser {
public:
    // The newest item of the feed; none when the feed is not an appcast or names no version.
    // `error` gets a short reason when the text is not well-formed XML.
    static std::optional<AppcastItem> newestItem(const QByteArray& feed, QString* error = nullptr);
    // Compares dotted version texts numerically ("1.10" > "1.9"); <0, 0 or >0.
    static int compareVersions(const QString& a, const QString& b);
};

} // namespace quillory
