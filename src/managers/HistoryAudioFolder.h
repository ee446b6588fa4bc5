#pragma once

#include <QString>

#include <cstdint>

namespace quillory {

// The folder "audio_history" beside the history database, where recordings kept with entries
// lie. Nothing is measured or deleted through a link planted in its place.
class HistoryAudioFolder {
public:
    // Creates the folder (0700) if missing.
    explicit HistoryAudioFolder(QString path);

    const QString& path() const { return path_; }
    // The bytes of the regular files that really lie below the folder (links are not counted).
    std::int64_t size() const;
    // Deletes `file` when it is a regular file that really lies inside the folder.
    void removeFile(const QString& file) const;
    // Deletes everything in the folder (a link itself, never what it points to).
    void removeContents() const;

private:
    QString path_;
};

} // namespace quillory
