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
    // $XDG_CACHE_HOME/Quillory: what the program learns while it runs and can learn again when it
    // is lost. Not created here.
    static QString cacheFolder();
    // The program's private folder (mode 0700, owned by us) for what lives only while it runs
    // (the single-instance socket, the record of a mute, temporary recordings), created on
    // demand. The first of these that can be had safely: $XDG_RUNTIME_DIR/quillory (when that
    // variable names a private folder), <temp>/quillory-<uid>, $XDG_CACHE_HOME/Quillory/runtime.
    // A folder there that is not ours, is a link or no folder is never used (and said so, once);
    // our own with wider permissions is narrowed to 0700. Every start finds the same folder, and
    // no folder is made per start. Empty when none can be had.
    static QString runtimeFolder();
    // "recordings" inside the runtime folder (0700), created on demand. Empty on failure.
    static QString recordingsFolder();
};

} // namespace quillory
