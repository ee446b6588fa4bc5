#include "common/UserDefaults.h"

#include "common/AppPaths.h"
#include "common/JsonStore.h"
#include "common/LenientJsonObject.h"
#include "common/Logger.h"
#include "common/PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace quillory {

namespace {
// Each value is stored as {"type": ..., "value": ...} so data and Booleans stay apart.
const QString kType = QStringLiteral("type");
const QString kValue = QStringLiteral("value");
const QString kData = QStringLiteral("data");
const QString kBool = QStringLiteral("bool");

bool isBase64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// The entry of a data value that the file ends inside, from the text of that entry up to the end:
// the bytes that its base64 text still gives, which the reader of that value judges as it judges
// any text cut short. None when nothing of a data value is left.
std::optional<QJsonObject> cutDataEntry(const QByteArray& text) {
    const std::optional<LenientJsonObject> entry = LenientJsonObject::read(text);
    if (!entry || entry->object.value(kType).toString() != kData || !entry->cutOff ||
        entry->cutOff->key != kValue || !entry->cutOff->text.startsWith('"'))
        return std::nullopt;
    const QByteArray& cut = entry->cutOff->text;
    qsizetype end = 1;
    while (end < cut.size() && isBase64(cut[end]))
        ++end;
    const QByteArray bytes = QByteArray::fromBase64(cut.mid(1, end - 1));
    if (bytes.isEmpty())
        return std::nullopt;
    return QJsonObject{{kType, kData}, {kValue, QString::fromLatin1(bytes.toBase64())}};
}

// Whether a copy of a damaged file kept aside (PrivateFile::moveAside) lies beside `path`.
bool keptAsideBeside(const QString& path) {
    const QFileInfo file(path);
    return !file.dir()
                .entryList({file.fileName() + QStringLiteral(".unreadable-*")},
                           QDir::Files | QDir::Hidden | QDir::System)
                .isEmpty();
}
} // namespace

UserDefaults::UserDefaults(QString filePath)
    : filePath_(std::move(filePath)) {
    load();
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(standardFilePath());
    return defaults;
}

QString UserDefaults::standardFilePath() {
    return AppPaths::configFolder() + QStringLiteral("/defaults.json");
}

void UserDefaults::load() {
    std::lock_guard lock(mutex_);
    // A save that the end of an earlier run cut short: a whole file it wrote, newer than the
    // file, is what the store held.
    PrivateFile::takeUpLeftovers(filePath_, Logger::settings(), JsonStore::isWholeObject);
    values_ = {};
    lostEntries_ = false;
    foundStore_ = QFileInfo::exists(filePath_) || keptAsideBeside(filePath_);
    if (!QFileInfo::exists(filePath_))
        return;
    QString failure;
    if (const std::optional<QByteArray> read = PrivateFile::read(filePath_, failure)) {
        const QByteArray& bytes = *read;
        QJsonParseError parseError{};
        const auto doc = QJsonDocument::fromJson(bytes, &parseError);
        if (doc.isObject()) {
            values_ = doc.object();
            return;
        }
        failure = parseError.error != QJsonParseError::NoError
                      ? QStringLiteral("JSONとして解析できません: %1 (位置 %2)")
                            .arg(parseError.errorString())
                            .arg(parseError.offset)
                      : QStringLiteral("最上位の値がオブジェクトではありません");
        // The entries stand on their own: a fault in one of them costs only that one.
        if (const auto entries = LenientJsonObject::read(bytes)) {
            values_ = entries->object;
            // A file cut short inside a data value (the settings record) still holds what came
            // before the cut.
            if (entries->cutOff) {
                if (const auto entry = cutDataEntry(entries->cutOff->text)) {
                    values_.insert(entries->cutOff->key, *entry);
                    Logger::settings().info(
                        QStringLiteral("途中で切れた設定項目の読み取れる部分を残します: %s"),
                        entries->cutOff->key);
                }
            }
        }
    }
    lostEntries_ = true;
    // Whatever could not be read would be lost by the next write; keep the damaged file for the
    // user.
    Logger::settings().error(
        QStringLiteral(
            "設定ファイルを読み込めません。読み込めた項目のほかは既定値で始めます: %s (%s)"),
        filePath_, failure);
    PrivateFile::moveAside(filePath_, Logger::settings());
}

void UserDefaults::reload() {
    load();
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    std::lock_guard lock(mutex_);
    const auto entry = values_.value(key).toObject();
    if (entry.value(kType).toString() != kData || !entry.value(kValue).isString())
        return std::nullopt;
    return QByteArray::fromBase64(entry.value(kValue).toString().toLatin1());
}

void UserDefaults::setData(const QString& key, const QByteArray& value) {
    std::lock_guard lock(mutex_);
    values_.insert(key,
                   QJsonObject{{kType, kData}, {kValue, QString::fromLatin1(value.toBase64())}});
    store();
}

bool UserDefaults::boolValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    const auto entry = values_.value(key).toObject();
    return entry.value(kType).toString() == kBool && entry.value(kValue).toBool();
}

void UserDefaults::setBool(const QString& key, bool value) {
    std::lock_guard lock(mutex_);
    values_.insert(key, QJsonObject{{kType, kBool}, {kValue, value}});
    store();
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

QStringList UserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    return values_.keys();
}

void UserDefaults::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    values_.remove(key);
    store();
}

QJsonValue UserDefaults::storedEntry(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

bool UserDefaults::lostEntries() const {
    std::lock_guard lock(mutex_);
    return lostEntries_;
}

bool UserDefaults::foundStore() const {
    std::lock_guard lock(mutex_);
    return foundStore_;
}

bool UserDefaults::lastWriteSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastWriteOk_;
}

QString UserDefaults::lastWriteFailure() const {
    std::lock_guard lock(mutex_);
    return lastWriteFailure_;
}

void UserDefaults::store() {
    PrivateFile::makeFolder(QFileInfo(filePath_).absolutePath());
    const auto failure =
        PrivateFile::replace(filePath_, QJsonDocument(values_).toJson(QJsonDocument::Indented));
    // One error per run of failures: a read-only folder would otherwise log every change.
    if (failure && lastWriteOk_)
        Logger::settings().error(QStringLiteral("設定を保存できません: %s (%s)"), filePath_,
                                 *failure);
    lastWriteOk_ = !failure;
    lastWriteFailure_ = failure.value_or(QString());
}

} // namespace quillory
