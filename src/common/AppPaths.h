#pragma once

#include <QString>

namespace quillory {

// Where the program keeps its files.
class AppPaths {
public:
    // $XDG_DATA_HOME/Quillory: the post-processing files, the history database, audio history.
    // Not created here; each store creates it when it needs it.
    static QString dataFolder();
    // $XDG_CONFIG_HOME/Quillory: the user defaults.
    static QString configFolder();
    // The program's private folder (mode 0700, owned by us) for what lives only while it runs
    // (the single-instance socket, the record of a mute, temporary recordings), created on
    // demand: $XDG_RUNTIME_DIR/quillory, else <temp>/quillory-<uid>. A folder there that is not
    // ours, or is a link, is never used; a fresh private folder is made instead, once per
    // process. Our own folder there with wider permissions is narrowed to 0700. Empty on failure.
    static QString runtimeFolder();
    // "recordings" inside the runtime folder (0700), created on demand. Empty on failure.
    static QString recordingsFolder();
};

} // namespace quillory
