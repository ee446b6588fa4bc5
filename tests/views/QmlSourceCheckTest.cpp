// Lean checks over every QML file of the views module, the pages of later work included:
// a text element that shows anything but a fixed literal is plain text (no markup parsing of a
// device name or a model name from a server), every symbol named by a literal is in the
// symbol table, and no file holds a numeric colour (colours come from the shared colour objects,
// named by role, so light and dark stay in one place).
#include "views/SymbolIcons.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quillory;

namespace {

// text keeps the file's exact offsets and newlines, so lineOf on it gives the file's real line
// numbers.
struct QmlFile {
    QString path;
    QString text; // comments blanked out, strings kept
};

// Blanks out comments, keeping strings and line structure.
QString withoutComments(const QString& source) {
    // Edits a copy in place, writing spaces over comment characters instead of removing them, so
    // every offset and newline stays put. quote holds the delimiter of the string being read.
    // Inside a string a backslash skips the next character, so an escaped quote does not end the
    // string, and comment markers inside strings are left alone.
    QString out = source;
    QChar quote;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (!quote.isNull()) {
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`') {
            quote = c;
        } else if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'/') {
            // A line comment is blanked up to its newline, and the newline itself is kept.
            while (i < out.size() && out[i] != u'\n')
                out[i++] = u' ';
        } else if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'*') {
            while (i < out.size() &&
                   !(out[i] == u'*' && i + 1 < out.size() && out[i + 1] == u'/')) {
                if (out[i] != u'\n')
                    out[i] = u' ';
                ++i;
            }
            // Here i is on the '*' of the closing pair, and both characters are blanked. ++i steps
            // onto the '/', and the loop's own increment moves past it.
            if (i + 1 < out.size())
                out[i] = out[i + 1] = u' ';
            ++i;
        }
    }
    return out;
}

QList<QmlFile> moduleFiles() {
    // Walks every .qml under the :/Quillory/Views resource prefix, subfolders included. A file
    // that fails to open is skipped without a message, so the total is checked separately by
    // isTheWholeModule.
    QList<QmlFile> files;
    QDirIterator it(QStringLiteral(":/Quillory/Views"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.append({file.fileName(), withoutComments(QString::fromUtf8(file.readAll()))});
    }
    return files;
}

// The statements at the top level of the object block whose `{` is at `open`.
QStringList topLevelStatements(const QString& text, qsizetype open) {
    // The block's direct content is split at newlines and semicolons at depth 1. Anything inside
    // nested braces, brackets or parentheses joins the current statement, so a child element or a
    // multi-line expression stays whole. The opening brace is not kept, and its matching closer
    // ends the scan. String contents are copied whole, so a brace or semicolon inside a string
    // neither splits nor changes depth. For example, { text: a; textFormat: Text.PlainText } gives
    // "text: a" and "textFormat: Text.PlainText".
    QStringList statements;
    QString current;
    int depth = 0;
    QChar quote;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            current += c;
            if (c == u'\\' && i + 1 < text.size()) {
                current += text[i + 1];
                ++i;
            } else if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`')
            quote = c;
        if (c == u'{' || c == u'[' || c == u'(') {
            ++depth;
            if (depth == 1)
                continue;
        } else if (c == u'}' || c == u']' || c == u')') {
            --depth;
            if (depth == 0)
                break;
        }
        if (depth == 1 && (c == u'\n' || c == u';')) {
            statements << current.trimmed();
            current.clear();
        } else if (depth >= 1) {
            current += c;
        }
    }
    // The last statement is kept even without a trailing newline, and the empty entries left by
    // blank lines or doubled separators are dropped.
    statements << current.trimmed();
    statements.removeAll(QString());
    return statements;
}

int lineOf(const QString& text, qsizetype position) {
    // Counts the newlines before the position and adds one; this gives true line numbers only
    // because comments were blanked without removing newlines.
    return static_cast<int>(text.left(position).count(u'\n')) + 1;
}

bool isLiteral(const QString& value) {
    // Accepts exactly one single- or double-quoted string with escapes, optionally wrapped in
    // qsTr( ). Anything more, such as "a" + b or a qsTr call with a second argument, is not a
    // literal.
    static const QRegularExpression literal(
        QStringLiteral(R"re(^(qsTr\()?("([^"\\]|\\.)*"|'([^'\\]|\\.)*')\)?$)re"));
    return literal.match(value).hasMatch();
}

// "Text", "Label", "TextEdit", "TextArea" elements whose text is not one literal, without
// `textFormat: ….PlainText`.
QStringList richTextCandidates(const QmlFile& file) {
    // The lookbehind stops names that continue a word or follow a dot, such as RichText or a
    // property path. An optional qualifier like Controls. before the type is still allowed.
    static const QRegularExpression element(
        QStringLiteral(R"((?<![\w.])(?:\w+\.)?(Text|Label|TextEdit|TextArea)\s*\{)"));
    static const QRegularExpression textBinding(QStringLiteral(R"(^text\s*:\s*(.*)$)"));
    static const QRegularExpression plain(QStringLiteral(R"(^textFormat\s*:\s*\w+\.PlainText$)"));
    QStringList failures;
    auto matches = element.globalMatch(file.text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        // The position of the '{' that ended the match, which topLevelStatements expects.
        const qsizetype open = match.capturedEnd() - 1;
        bool literalText = false;
        bool plainText = false;
        // Only this element's own statements are read; a nested child's text is judged at its own
        // match. A later text binding overwrites an earlier one. An element with no text binding
        // and no PlainText is reported too.
        for (const QString& statement : topLevelStatements(file.text, open)) {
            if (const auto text = textBinding.match(statement); text.hasMatch())
                literalText = isLiteral(text.captured(1).trimmed());
            if (plain.match(statement).hasMatch())
                plainText = true;
        }
        if (!literalText && !plainText) {
            failures << QStringLiteral("%1:%2: %3 without textFormat PlainText")
                            .arg(file.path)
                            .arg(lineOf(file.text, match.capturedStart()))
                            .arg(match.captured(1));
        }
    }
    return failures;
}

// Literal symbol names: `icon: "…"`, `symbol: "…"`, and `name: "…"` of an Icon.
QStringList unknownSymbols(const QmlFile& file) {
    static const QRegularExpression property(
        QStringLiteral(R"re((?<![\w.])(icon|symbol)\s*:\s*"([^"]+)")re"));
    static const QRegularExpression iconElement(QStringLiteral(R"((?<![\w.])Icon\s*\{)"));
    static const QRegularExpression nameBinding(QStringLiteral(R"re(^name\s*:\s*"([^"]+)"$)re"));
    QStringList failures;
    auto check = [&](const QString& name, qsizetype position) {
        // A name counts as known when SymbolIcons::codepoint yields a value for it.
        if (!SymbolIcons::codepoint(name)) {
            failures << QStringLiteral("%1:%2: unknown symbol \"%3\"")
                            .arg(file.path)
                            .arg(lineOf(file.text, position))
                            .arg(name);
        }
    };
    auto properties = property.globalMatch(file.text);
    // Property names are checked before Icon names, so failures come in that order, not in file
    // order; the sample test relies on this.
    while (properties.hasNext()) {
        const auto match = properties.next();
        check(match.captured(2), match.capturedStart());
    }
    auto icons = iconElement.globalMatch(file.text);
    while (icons.hasNext()) {
        const auto match = icons.next();
        for (const QString& statement : topLevelStatements(file.text, match.capturedEnd() - 1)) {
            if (const auto name = nameBinding.match(statement); name.hasMatch())
                check(name.captured(1), match.capturedStart());
        }
    }
    return failures;
}

// Colours written as numbers: Qt.rgba/hsla/hsva calls and "#…" literals.
QStringList numericColours(const QmlFile& file) {
    static const QRegularExpression colour(
        QStringLiteral(R"re(Qt\.(rgba|hsla|hsva)\s*\(|"#[0-9A-Fa-f]{3,8}")re"));
    QStringList failures;
    auto matches = colour.globalMatch(file.text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        failures << QStringLiteral("%1:%2: numeric colour %3")
                        .arg(file.path)
                        .arg(lineOf(file.text, match.capturedStart()))
                        .arg(match.captured(0));
    }
    return failures;
}

// A check over no files passes whatever the views hold: the list must be the whole module's,
// the pill and the settings pages included.
::testing::AssertionResult isTheWholeModule(const QList<QmlFile>& files) {
    // More than 20 files, and both the pill view and the shortcuts page present. A failure names
    // the file count or the missing file.
    if (files.size() <= 20)
        return ::testing::AssertionFailure() << files.size() << " QML files";
    for (const char* known : {"/FloatingPillView.qml", "/ShortcutsSettingsPage.qml"}) {
        const QString suffix = QString::fromLatin1(known);
        if (std::none_of(files.begin(), files.end(),
                         [&](const QmlFile& file) { return file.path.endsWith(suffix); }))
            return ::testing::AssertionFailure() << "no " << known;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(QmlSourceCheck, TheCheckFindsWhatItLooksFor) {
    const QmlFile sample{QStringLiteral("sample.qml"), withoutComments(QStringLiteral(R"(
Item {
    Text { text: "固定" }                       // a literal may keep the default format
    Text { text: model.name; textFormat: Text.PlainText }
    Text {
        text: device.name   // a comment { with a brace
        font.pixelSize: 13
    }
    Label { text: qsTr("fixed") }
    Text { text: "a" + b }
    TextEdit { text: entry.text; textFormat: TextEdit.RichText }
    Item { Text { text: nested; textFormat: Text.PlainText } }
    Icon { name: "mic.fill" }
    Icon { name: "no.such.symbol" }
    SettingsInfoRow { icon: "also.unknown"; title: "x" }
    /* Text { text: commentedOut } */
    Rectangle { color: Qt.rgba(1, 1, 1, 0.5); border.color: "#ff0000" }
    Rectangle { color: SettingsColors.primary }   // Qt.rgba(0, 0, 0, 1) in a comment is fine
}
)"))};
    const QStringList rich = richTextCandidates(sample);
    ASSERT_EQ(rich.size(), 3) << rich.join(u'\n').toStdString();
    EXPECT_TRUE(rich[0].startsWith(QStringLiteral("sample.qml:5: Text")));
    EXPECT_TRUE(rich[1].startsWith(QStringLiteral("sample.qml:10: Text")));
    EXPECT_TRUE(rich[2].startsWith(QStringLiteral("sample.qml:11: TextEdit")));
    const QStringList symbols = unknownSymbols(sample);
    ASSERT_EQ(symbols.size(), 2) << symbols.join(u'\n').toStdString();
    EXPECT_TRUE(symbols[0].contains(QStringLiteral("also.unknown")));
    EXPECT_TRUE(symbols[1].contains(QStringLiteral("no.such.symbol")));
    const QStringList colours = numericColours(sample);
    ASSERT_EQ(colours.size(), 2) << colours.join(u'\n').toStdString();
    EXPECT_TRUE(colours[0].startsWith(QStringLiteral("sample.qml:17: numeric colour Qt.rgba")));
    EXPECT_TRUE(colours[1].contains(QStringLiteral("\"#ff0000\"")));
}

TEST(QmlSourceCheck, DataBoundTextIsPlainTextInEveryFile) {
    const auto files = moduleFiles();
    // Kept alongside isTheWholeModule so that a short list fails with the plain count comparison
    // first.
    ASSERT_GT(files.size(), 20);
    ASSERT_TRUE(isTheWholeModule(files));
    QStringList failures;
    for (const auto& file : files)
        failures << richTextCandidates(file);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

TEST(QmlSourceCheck, EverySymbolNamedInTheViewsIsInTheTable) {
    const auto files = moduleFiles();
    ASSERT_TRUE(isTheWholeModule(files));
    QStringList failures;
    for (const auto& file : files)
        failures << unknownSymbols(file);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

TEST(QmlSourceCheck, NoViewHoldsANumericColour) {
    const auto files = moduleFiles();
    ASSERT_TRUE(isTheWholeModule(files));
    QStringList failures;
    for (const auto& file : files)
        failures << numericColours(file);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}
