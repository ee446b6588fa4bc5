#include "common/UserDefaults.h"

#include "common/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace quillory {

namespace {
// Each value is stored as {"type": ..., "value": ...} so data and Booleans stay apart.
const QString kType = QStringLiteral("type");
const QString kValue = QStringLiteral("value");
const QString kData = QStringLiteral("data");
const QString kBool = QStringLiteral("bool");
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
    values_ = {};
    QFile file(filePath_);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const auto doc = QJsonDocument::fromJson(file.readAll());
    if (doc.isObject())
        values_ = doc.object();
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

void UserDefaults::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    values_.remove(key);
    store();
}

bool UserDefaults::lastWriteSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastWriteOk_;
}

void UserDefaults::store() {
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSaveFile file(filePath_);
    lastWriteOk_ = file.open(QIODevice::WriteOnly) &&
                   file.write(QJsonDocument(values_).toJson(QJsonDocument::Indented)) >= 0 &&
                   file.commit();
}

} // namespace quillory
