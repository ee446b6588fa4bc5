#pragma once

#include "common/AudioFormat.h"
#include "platform/PulseConnection.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillory {

// The PulseAudio source a recording takes, decided in one place so that what the microphone row
// names and what capture records are the same device.
//
// A monitor of an output records what the speakers play, never the user, so it is never chosen:
// the named source when it is present and no monitor; else the server's default source when it
// is no monitor; else the first source that is no monitor. None when only monitors (or nothing)
// remain.
struct PulseInputSource {
    QByteArray name;
    // The description the desktop shows; the name when the source has none.
    QString displayName;
    AudioFormat format;

    // With the connection's lock held. `preferred` empty or "default" asks for the default.
    static std::optional<PulseInputSource> resolve(PulseConnection& connection,
                                                   const QByteArray& preferred,
                                                   PulseConnection::Millis timeout);
};

} // namespace quillory
