#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace quillory {

// A small typed key-value store persisted as one JSON file, by default
// $XDG_CONFIG_HOME/Quillory/defaults.json. Every change rewrites the file atomically (temporary
// file, then rename), so a crash or a full disk never leaves half a file, and a temporary file
// that a crash left is taken up at the next read; the file is private to the user (0600). A file
// that cannot be read is moved aside and logged, and the store starts with the entries that could
// still be read from it, if any, and with what can still be read of a data value that the file ends
// inside. Thread-safe.
class UserDefaults {
public:
    explicit UserDefaults(QString filePath);

    static UserDefaults& standard();
    static QString standardFilePath();

    const QString& filePath() const { return filePath_; }

    // A binary data value; none when the key is absent or holds another type.
    std::optional<QByteArray> data(const QString& key) const;
    void setData(const QString& key, const QByteArray& value);
    // A Boolean; false when absent or of another type.
    bool boolValue(const QString& key) const;
    void setBool(const QString& key, bool value);
    bool contains(const QString& key) const;
    // Every key the store holds, in order.
    QStringList keys() const;
    // The stored entry of a key exactly as the file holds it (undefined when absent), to keep
    // aside a value that cannot be used.
    QJsonValue storedEntry(const QString& key) const;
    void remove(const QString& key);

    // Reads the file again (tests, or after another process changed it).
    void reload();
    // Whether the last read of the file lost entries: it could not be opened, or not all of it
    // could be read. A key the store does not hold may have been among them.
    bool lostEntries() const;
    // Whether the last read found anything stored: the file, or a damaged one kept aside beside
    // it. A fresh installation has neither; a store that was found and lacks a key the program
    // writes has lost it, or never held it.
    bool foundStore() const;
    // False when the last write failed; the value stays in memory.
    bool lastWriteSucceeded() const;
    // Why the last write failed (the system's reason); empty after a write that worked.
    QString lastWriteFailure() const;

private:
    void load();
    void store(); // caller holds the lock

    QString filePath_;
    mutable std::mutex mutex_;
    QJsonObject values_;
    bool lostEntries_ = false;
    bool foundStore_ = false;
    bool lastWriteOk_ = true;
    QString lastWriteFailure_;
};

} // namespace quillory
