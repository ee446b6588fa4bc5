#pragma once

#include <QString>

namespace quillory {

// One entry of the microphone list. `id` is the sound server's name of the input (stable across
// restarts and re-plugging), or "default" for the entry standing for the system's default input;
// `isDefault` is true for that entry only.
struct AudioInputDevice {
    QString id;
    QString name;
    bool isDefault = false;

    bool operator==(const AudioInputDevice&) const = default;
};

} // namespace quillory
