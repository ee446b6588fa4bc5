/*
 * Byte and JSON file helpers for the store tests, plus a printer that shows a failing QString
 * comparison as quoted text.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// Small helpers shared by the store tests of this area.
namespace quillory::test {

// ASSERT_TRUE here leaves only this helper on failure, not the calling test, and the result of
// write itself goes unchecked.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

inline void writeJson(const QString& path, const QJsonObject& root) {
    writeFile(path, QJsonDocument(root).toJson());
}

// A file that cannot be opened reads as an empty array, the same as an empty file.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Malformed JSON or a non-object root yields an empty object.
inline QJsonObject readJson(const QString& path) {
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Names of the files in `folder` that start with `prefix`.
inline QStringList filesStartingWith(const QString& folder, const QString& prefix) {
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files);
}

} // namespace quillory::test

// Declared inside Qt's namespace so gtest finds it for QString through argument-dependent lookup.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
