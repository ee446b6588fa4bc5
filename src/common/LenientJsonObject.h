#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillory {

// What can still be read of a JSON object whose text Qt's parser refuses as a whole. Qt gives up
// on the whole document for one invalid UTF-8 byte in a string, for nesting deeper than it allows
// or for a number a double cannot hold; a record of many independent members would lose every one
// of them. Here each member is read on its own, so such a fault costs only the member it is in.
class LenientJsonObject {
public:
    // Every member whose key and value could be read.
    QJsonObject object;
    // Keys of the members whose value could not be read (in the order of the text).
    QStringList unreadableKeys;
    // Whether members were lost without their key being known: a key that cannot be read, or text
    // after the point where the object stops being an object (cut off, a missing comma). Any key
    // absent from `object` may have been among them.
    bool keysLost = false;
    // The member whose value the text ends inside (a file cut off there): its key, also among
    // `unreadableKeys`, and the text of its value up to the end, whose beginning may still be of
    // use to a reader that knows what the value holds.
    struct CutOff {
        QString key;
        QByteArray text;
    };
    std::optional<CutOff> cutOff;

    // Reads the members of the object that `json` begins with. Finding where a member ends takes
    // no recursion, so a value nested to any depth costs only its own member. None when the text
    // does not begin as an object. Text after the object's closing brace is ignored.
    static std::optional<LenientJsonObject> read(const QByteArray& json);

    // `json` with each number that a double cannot hold (1e400, 1e-400) written as its nearest
    // double instead; strings and everything else stay as they are. The nearest doubles are the
    // largest finite one and the smallest one above zero, with the number's sign.
    static QByteArray withNumbersADoubleHolds(const QByteArray& json);
};

} // namespace quillory
