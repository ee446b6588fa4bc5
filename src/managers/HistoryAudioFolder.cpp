#include "managers/HistoryAudioFolder.h"

#include "common/PrivateFile.h"

#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillory {

namespace {

namespace fs = std::filesystem;

bool isRealDirectory(const QByteArray& path) {
    struct stat info {};
    return lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string canonicalPath(const QByteArray& path) {
    char* resolved = realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

} // namespace

HistoryAudioFolder::HistoryAudioFolder(QString path)
    : path_(std::move(path)) {
    PrivateFile::makeFolder(path_);
}

std::int64_t HistoryAudioFolder::size() const {
    const QByteArray folder = QFile::encodeName(path_);
    // A folder replaced by a link is not ours to measure (nor to trim through).
    if (!isRealDirectory(folder))
        return 0;
    std::int64_t total = 0;
    std::error_code error;
    // Links are neither followed nor counted: only files that really lie below the folder.
    fs::recursive_directory_iterator it(folder.constData(),
                                        fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code itemError;
        if (!it->is_regular_file(itemError) || it->is_symlink(itemError))
            continue;
        const auto size = it->file_size(itemError);
        if (!itemError)
            total += static_cast<std::int64_t>(size);
    }
    return total;
}

void HistoryAudioFolder::removeFile(const QString& file) const {
    // The path comes from the database, which anything may have written: delete only a regular
    // file that really lies inside our own audio folder.
    const QByteArray folder = QFile::encodeName(path_);
    if (!isRealDirectory(folder))
        return;
    const std::string root = canonicalPath(folder);
    const std::string target = canonicalPath(QFile::encodeName(file));
    if (root.empty() || target.size() <= root.size() + 1 ||
        target.compare(0, root.size(), root) != 0 || target[root.size()] != '/')
        return;
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    unlink(target.c_str());
}

void HistoryAudioFolder::removeContents() const {
    const QByteArray folder = QFile::encodeName(path_);
    // A folder replaced by a link would lead the deletion elsewhere: delete nothing through it.
    if (!isRealDirectory(folder))
        return;
    std::error_code error;
    std::vector<fs::path> items;
    for (fs::directory_iterator it(folder.constData(), error), end; !error && it != end;
         it.increment(error))
        items.push_back(it->path());
    // remove_all removes a link itself, never what it points to.
    for (const auto& item : items) {
        std::error_code itemError;
        fs::remove_all(item, itemError);
    }
}

} // namespace quillory
