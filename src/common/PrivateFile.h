#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillory {

class Logger;

// The user's own files (settings, rules, dictionary, instructions, history): folders only the
// user may enter (made 0700), files only the user may read (written 0600), and whole-file
// replacement that never leaves a short or empty file behind. Narrowing an existing file or
// folder takes away what the group and others may do and never gives the owner more: a 0400
// file stays 0400, a 0644 one becomes 0600.
//
// A symbolic link (or a pipe) found at the name of one of our files is never written through:
// whatever lies there is replaced by a regular file of ours, and what a link points at stays as
// it was. A link there is most often planted or left by something else, and writing through it
// would overwrite a file of the user's elsewhere, or create one at a dangling link's target;
// losing the link itself costs nothing of the user's. The folders holding our files may be links
// (a data folder moved to another disk is the user's own choice); only the file's name is never
// followed.
class PrivateFile {
public:
    // Replaces `path` with `bytes`: written unbuffered to a new temporary file beside it (in the
    // folder of `path`, not of a link's target), every write checked, synced, then renamed over
    // the name itself. Nothing when it worked; else why not, with the original untouched. The file
    // ends up with mode 0600. A regular file the user may not write is left alone (refused).
    static std::optional<QString> replace(const QString& path, const QByteArray& bytes);

    // The whole content of the regular file at `path` (read through a link at the name, as any
    // reader would); else nothing, with why not in `failure`. A pipe, socket or device planted at
    // the name is refused without waiting: opening a pipe for reading would wait for a writer
    // that never comes, and with it whatever reads the file.
    static std::optional<QByteArray> read(const QString& path, QString& failure);
    // The same for a file the caller opened at `fd` (without blocking, following a link at its
    // name or not as it chose); with `size`, only a file of exactly that many bytes, checked
    // before reading so that a stray large file is never read in.
    static std::optional<QByteArray> readOpen(int fd, std::optional<std::size_t> size,
                                              QString& failure);

    // Creates `folder` (and missing parents) with mode 0700, or narrows an existing one of ours.
    // False when it does not exist afterwards.
    static bool makeFolder(const QString& folder);
    // Narrows `folder` and each regular file directly inside it. Links are never followed.
    static void narrowFolder(const QString& folder);
    // Narrows one file of ours, creating it empty (0600) when missing, so that a library that
    // creates it later, such as SQLite, starts from private permissions. A link at `path` is
    // neither followed nor replaced: the caller decides what becomes of it.
    static void prepareFile(const QString& path);

    // Moves a file that cannot be read to "<path>.unreadable-<UTC time>" so that the next save
    // cannot destroy it; logs where it went. The new path, or nothing when the move failed.
    static std::optional<QString> moveAside(const QString& path, const Logger& logger);
    // Writes `bytes` that could not be read (a damaged record inside a file that is otherwise
    // fine) to "<path>.unreadable-<UTC time>" beside `path`, like moveAside; logs where. The new
    // path, or nothing (logged) when it could not be written.
    static std::optional<QString> keepAside(const QString& path, const QByteArray& bytes,
                                            const Logger& logger);

    // Takes up what saves of `path` left beside it when an earlier process ended in the middle of
    // one (a kill, a crash, a power cut): replace()'s temporary files ("<name>.XXXXXX") and
    // keepAside()'s ("<name>.unreadable-<time>.XXXXXX"). Call it before reading the file.
    //
    // A temporary file newer than the file (or with no file there) that `whole` accepts, with
    // `size` only at exactly that many bytes, lacked nothing but its rename: it is renamed over
    // the file, as the save would have done, and of several the newest wins. Every other one is
    // removed: one cut short while it was written, one older than the file (a later save
    // replaced what it held), any when no `whole` is given, and keepAside()'s copies, whose file
    // still holds all they copied. Only regular files of the user's with this one name are
    // touched, never through a link: replace() makes nothing else, so anything else is not ours
    // and stays as it is. What was completed is logged, the removed ones counted in one line, and
    // each failure logged once.
    static void takeUpLeftovers(const QString& path, const Logger& logger,
                                const std::function<bool(const QByteArray&)>& whole,
                                std::optional<std::size_t> size = std::nullopt);

    // Tests: the device each replacement writes through (for example one that fails writes),
    // opened on the temporary file's descriptor. An empty function restores the real one.
    using DeviceFactory = std::function<std::unique_ptr<QFile>(const QString& path)>;
    static void setDeviceFactoryForTesting(DeviceFactory factory);
};

} // namespace quillory
