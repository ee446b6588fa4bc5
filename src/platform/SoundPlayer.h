#pragma once

#include <QString>

namespace quillory {

// Plays the program's named event sounds ("Purr" at a start, "Bottle" at a cancel, "Funk" at a
// completion). A name without a sound plays nothing.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& name) = 0;
};

} // namespace quillory
