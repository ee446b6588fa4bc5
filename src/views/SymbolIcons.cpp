/*
 * Maps symbol names to code points of an icon font and draws them. codepoint and glyph look a name
 * up in one static table, and fontFamily finds or loads the font once per process. fontCoversTable
 * checks every table entry against that font, and pixmap renders one glyph into a transparent
 * square. glyph logs an unknown name and turns it into an empty string, which pixmap answers with
 * a blank image. fontFamily returns the family name even when loading failed, so callers that need
 * to know whether the icons will show should run fontCoversTable.
 */
#include "views/SymbolIcons.h"

#include "common/Logger.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QRawFont>

#include <map>

namespace quillory {

namespace {

// The file is registered only when no installed family already has kIconFontFamily's name.
constexpr const char* kIconFontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
// fontFamily also returns this name when the file cannot be loaded, so QFont then picks a
// substitute.
constexpr const char* kIconFontFamily = "Material Icons";

// Symbol name -> Material Icons code point (the font's own names in the comments).
const std::map<QString, char32_t>& table() {
    // Built on first use as a function-local static, which C++ initialises only once even with
    // concurrent callers. Names are unique keys but code points are not; for example, the three
    // gear names share one glyph. std::map keeps the keys sorted, so symbolNames lists them in
    // QString order.
    static const std::map<QString, char32_t> symbols{
        // Numbered steps: the font has no circled digits, its numbered badges stand in.
        {QStringLiteral("1.circle.fill"), 0xe400},                           // looks_one
        {QStringLiteral("2.circle.fill"), 0xe401},                           // looks_two
        {QStringLiteral("3.circle.fill"), 0xe3fb},                           // looks_3
        {QStringLiteral("apple.logo"), 0xea80},                              // apple
        {QStringLiteral("arrow.clockwise"), 0xe5d5},                         // refresh
        {QStringLiteral("arrow.counterclockwise"), 0xe042},                  // replay
        {QStringLiteral("arrow.right"), 0xe5c8},                             // arrow_forward
        {QStringLiteral("arrow.right.arrow.left"), 0xe8d4},                  // swap_horiz
        {QStringLiteral("arrow.triangle.2.circlepath"), 0xe627},             // sync
        {QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), 0xe863}, // autorenew
        {QStringLiteral("arrow.up.forward.square"), 0xe89e},                 // open_in_new
        {QStringLiteral("arrow.up.right.square"), 0xe895},                   // launch
        {QStringLiteral("bolt.fill"), 0xea0b},                               // bolt
        {QStringLiteral("brain"), 0xea4a},                                   // psychology
        {QStringLiteral("bubble.left.and.bubble.right.fill"), 0xe0bf},       // forum
        {QStringLiteral("character.book.closed"), 0xe02f},                   // library_books
        {QStringLiteral("character.cursor.ibeam"), 0xe262},                  // text_fields
        {QStringLiteral("checkmark"), 0xe5ca},                               // check
        {QStringLiteral("checkmark.circle"), 0xe92d},                        // check_circle_outline
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},                   // check_circle
        {QStringLiteral("checkmark.seal.fill"), 0xef76},                     // verified
        {QStringLiteral("chevron.down"), 0xe5cf},                            // expand_more
        {QStringLiteral("clock"), 0xe8b5},                                   // schedule
        {QStringLiteral("clock.arrow.circlepath"), 0xe889},                  // history
        {QStringLiteral("command"), 0xeae7},                                 // keyboard_command_key
        {QStringLiteral("cube.fill"), 0xe9fe},                               // view_in_ar
        {QStringLiteral("desktopcomputer"), 0xe30a},                         // computer
        {QStringLiteral("doc.on.clipboard.fill"), 0xe14f},                   // content_paste
        {QStringLiteral("doc.on.doc"), 0xe14d},                              // content_copy
        {QStringLiteral("doc.text"), 0xe873},                                // description
        {QStringLiteral("doc.text.fill"), 0xef42},                           // article
        {QStringLiteral("dock.rectangle"), 0xe06c},                          // call_to_action
        {QStringLiteral("ellipsis"), 0xe5d3},                                // more_horiz
        {QStringLiteral("envelope.fill"), 0xe158},                           // mail
        {QStringLiteral("exclamationmark.circle.fill"), 0xe000},             // error
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002},           // warning
        {QStringLiteral("gear"), 0xe8b8},                                    // settings
        {QStringLiteral("gearshape"), 0xe8b8},                               // settings
        {QStringLiteral("gearshape.fill"), 0xe8b8},                          // settings
        {QStringLiteral("globe"), 0xe894},                                   // language
        {QStringLiteral("hand.raised.fill"), 0xe769},                        // front_hand
        {QStringLiteral("hand.thumbsdown"), 0xe9f2},                         // thumb_down_off_alt
        {QStringLiteral("hand.thumbsup"), 0xe9f3},                           // thumb_up_off_alt
        {QStringLiteral("info.circle"), 0xe88f},                             // info_outline
        {QStringLiteral("info.circle.fill"), 0xe88e},                        // info
        {QStringLiteral("keyboard"), 0xe312},                                // keyboard
        {QStringLiteral("lightbulb"), 0xe0f0},                               // lightbulb
        {QStringLiteral("lock.open.fill"), 0xe898},                          // lock_open
        {QStringLiteral("lock.shield"), 0xe32a},                             // security
        {QStringLiteral("magnifyingglass"), 0xe8b6},                         // search
        {QStringLiteral("mic.fill"), 0xe029},                                // mic
        {QStringLiteral("pencil"), 0xe3c9},                                  // edit
        {QStringLiteral("play.circle.fill"), 0xe038},                        // play_circle_filled
        {QStringLiteral("play.rectangle.fill"), 0xf06a},                     // smart_display
        {QStringLiteral("plus"), 0xe145},                                    // add
        {QStringLiteral("power"), 0xe8ac},                                   // power_settings_new
        {QStringLiteral("rectangle.on.rectangle"), 0xe3e0},                  // filter_none
        {QStringLiteral("speaker.slash.fill"), 0xe04f},                      // volume_off
        {QStringLiteral("speaker.wave.2"), 0xe050},                          // volume_up
        {QStringLiteral("speaker.wave.2.fill"), 0xe050},                     // volume_up
        {QStringLiteral("speedometer"), 0xe9e4},                             // speed
        {QStringLiteral("star.fill"), 0xe838},                               // star
        {QStringLiteral("stop.fill"), 0xe047},                               // stop
        {QStringLiteral("text.book.closed"), 0xea19},                        // menu_book
        {QStringLiteral("text.cursor"), 0xe264},                             // title
        {QStringLiteral("trash"), 0xe872},                                   // delete
        {QStringLiteral("waveform"), 0xe1b8},                                // graphic_eq
        {QStringLiteral("waveform.circle.fill"), 0xe1b8},                    // graphic_eq
        {QStringLiteral("wifi.slash"), 0xe648},                              // wifi_off
        {QStringLiteral("xmark"), 0xe5cd},                                   // close
        {QStringLiteral("xmark.circle"), 0xe888},                            // highlight_off
        {QStringLiteral("xmark.circle.fill"), 0xe5c9},                       // cancel
    };
    return symbols;
}

} // namespace

std::optional<char32_t> SymbolIcons::codepoint(const QString& symbolName) {
    const auto& symbols = table();
    const auto it = symbols.find(symbolName);
    // No logging here; glyph is the caller that reports unknown names.
    if (it == symbols.end())
        return std::nullopt;
    return it->second;
}

QString SymbolIcons::glyph(const QString& symbolName) {
    const auto point = codepoint(symbolName);
    // An unknown name is logged and yields an empty string, which pixmap takes as its signal to
    // draw nothing.
    if (!point) {
        Logger::ui().error("SymbolIcons: 未知のシンボル名 %s", symbolName);
        return {};
    }
    // Every table value is below 0x10000, so the one code point becomes a single QChar without a
    // surrogate pair.
    const char32_t text[] = {*point};
    return QString::fromUcs4(text, 1);
}

QStringList SymbolIcons::symbolNames() {
    QStringList names;
    // The names come out in the map's sorted order.
    for (const auto& [name, point] : table())
        names << name;
    return names;
}

QString SymbolIcons::fontFamily() {
    // Evaluated once and cached for the life of the process, so a font installed later is not seen
    // and the load error is logged at most once.
    static const QString family = [] {
        // An installed family wins, which also keeps the file from being registered a second time.
        if (QFontDatabase::families().contains(QString::fromLatin1(kIconFontFamily)))
            return QString::fromLatin1(kIconFontFamily);
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFontFile));
        // addApplicationFont returns -1 when the file cannot be read, and the family list for -1
        // is empty.
        const QStringList loaded = QFontDatabase::applicationFontFamilies(id);
        if (loaded.isEmpty()) {
            Logger::ui().error("SymbolIcons: アイコンフォントを読み込めません: %s", kIconFontFile);
            // Falls back to the expected name, so the result is never empty; fontCoversTable is
            // what detects the missing font.
            return QString::fromLatin1(kIconFontFamily);
        }
        // The family name taken from the file itself is used, whatever kIconFontFamily says.
        return loaded.first();
    }();
    return family;
}

// missing may be null; when it is given, names are appended to it without clearing it first.
bool SymbolIcons::fontCoversTable(QStringList* missing) {
    QFont font(fontFamily());
    // QRawFont::fromFont works from a concrete pixel size; the check below only asks which
    // characters the font has.
    font.setPixelSize(32);
    const QRawFont raw = QRawFont::fromFont(font);
    // When Qt resolved the family to a substitute, that font's coverage says nothing about the
    // icon font, so every symbol is reported missing.
    if (!raw.isValid() || raw.familyName() != fontFamily()) {
        if (missing)
            *missing = symbolNames();
        return false;
    }
    // The loop does not stop at the first gap, so missing ends up listing every uncovered name.
    bool all = true;
    for (const auto& [name, point] : table()) {
        if (!raw.supportsCharacter(static_cast<uint>(point))) {
            all = false;
            if (missing)
                missing->append(name);
        }
    }
    return all;
}

QPixmap SymbolIcons::pixmap(const QString& symbolName, int pixelSize, const QColor& color,
                            qreal devicePixelRatio) {
    // The side is in device pixels: 16 logical pixels at ratio 2 gives 32, and 24 at 1.25 gives
    // 30. qMax keeps a zero or negative size at one pixel, so the pixmap stays valid.
    const int side = qMax(1, qRound(pixelSize * devicePixelRatio));
    QPixmap image(side, side);
    image.fill(Qt::transparent);
    // With the ratio set, painting below works in logical pixels, which is why the font and the
    // text rectangle use pixelSize rather than side.
    image.setDevicePixelRatio(devicePixelRatio);
    const QString text = glyph(symbolName);
    // An unknown symbol still gets a transparent image of the requested size, so the layout keeps
    // its space.
    if (text.isEmpty())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(fontFamily());
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(color);
    // AlignCenter centres the glyph in the square whatever its advance width.
    painter.drawText(QRectF(0, 0, pixelSize, pixelSize), Qt::AlignCenter, text);
    return image;
}

} // namespace quillory
