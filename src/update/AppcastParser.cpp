/*
 * Walks an appcast with a streaming XML reader and keeps the newest item as each item closes. For
 * each item it gathers a short version, a version, a link address and an enclosure address. The
 * closing lambda and the loop share these variables by reference, so the loop resets them at every
 * opening item tag. compareVersions splits version texts on separators and compares them part by
 * part.
 */
#include "update/AppcastParser.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

namespace quillory {

namespace {

bool isVersionName(QStringView name) {
    return name == u"shortVersionString" || name == u"version";
}

} // namespace

std::optional<AppcastItem> AppcastParser::newestItem(const QByteArray& feed, QString* error) {
    QXmlStreamReader xml(feed);
    std::optional<AppcastItem> newest;
    AppcastItem current;
    QString shortVersion;
    QString version;
    QUrl link;
    bool inItem = false;
    const auto finishItem = [&] {
        // The short version wins when present; an item with neither version is skipped below but
        // does not end the walk.
        current.version = !shortVersion.isEmpty() ? shortVersion : version;
        if (current.downloadUrl.isEmpty())
            current.downloadUrl = link;
        // A non-https address is cleared, not rejected, so the item still competes on its version
        // and may reach the caller with no download address.
        if (current.downloadUrl.scheme() != QLatin1String("https"))
            current.downloadUrl = QUrl();
        // Only a strictly newer version replaces the kept one, so among equal versions the first
        // item in the feed wins.
        if (!current.version.isEmpty() &&
            (!newest || compareVersions(current.version, newest->version) > 0))
            newest = current;
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == u"item") {
                inItem = true;
                current = {};
                shortVersion.clear();
                version.clear();
                link.clear();
            } else if (inItem && name == u"enclosure") {
                const auto attributes = xml.attributes();
                current.downloadUrl =
                    QUrl(attributes.value(QStringLiteral("url")).toString().trimmed());
                // Attribute names are local names, so any prefix matches. A shortVersionString
                // attribute always overwrites; a version attribute is taken only while none is set
                // yet.
                for (const auto& a : attributes) {
                    if (a.name() == u"shortVersionString")
                        shortVersion = a.value().toString().trimmed();
                    else if (a.name() == u"version" && version.isEmpty())
                        version = a.value().toString().trimmed();
                }
            } else if (inItem && isVersionName(name) && !xml.namespaceUri().isEmpty()) {
                // Version elements count only with a namespace and link only without one, so a
                // plain version child or a namespaced link falls through every branch.
                const bool isShort = name == u"shortVersionString";
                const QString text = xml.readElementText().trimmed();
                (isShort ? shortVersion : version) = text;
            } else if (inItem && name == u"link" && xml.namespaceUri().isEmpty()) {
                link = QUrl(xml.readElementText().trimmed());
            }
        } else if (xml.isEndElement() && xml.name() == u"item" && inItem) {
            inItem = false;
            finishItem();
        }
    }
    // A malformed document yields nothing, even when earlier items were read fine.
    if (xml.hasError()) {
        if (error)
            *error = xml.errorString();
        return std::nullopt;
    }
    return newest;
}

int AppcastParser::compareVersions(const QString& a, const QString& b) {
    static const QRegularExpression separators(QStringLiteral("[.\\-+_ ]"));
    const QStringList left = a.split(separators, Qt::SkipEmptyParts);
    const QStringList right = b.split(separators, Qt::SkipEmptyParts);
    // Missing parts read as "0", so "1.0" and "1" compare equal.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = i < left.size() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() ? right[i] : QStringLiteral("0");
        // Parts that do not parse as unsigned numbers, such as "beta", take the text branch when
        // both sides are non-numeric; that branch compares case-sensitively by code unit.
        bool lNumeric = false;
        bool rNumeric = false;
        const qulonglong ln = l.toULongLong(&lNumeric);
        const qulonglong rn = r.toULongLong(&rNumeric);
        int order = 0;
        // Example: "1.10" against "1.9" reaches 10 and 9 at the second part and returns 1.
        if (lNumeric && rNumeric)
            order = ln < rn ? -1 : (ln > rn ? 1 : 0);
        else if (lNumeric != rNumeric)
            order = lNumeric ? 1 : -1; // "1.0" is newer than "1.0-beta"
        else
            order = l.compare(r);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace quillory
