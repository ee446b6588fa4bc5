/*
 * A fake mute control that counts every set call and, when setStatus is not Done, returns that
 * status with setError and leaves muted unchanged.
 */
#pragma once

#include "platform/OutputMuteControl.h"

namespace quillory {

// Output muting for tests: a switch in memory, with switchable failures.
class FakeOutputMute : public OutputMuteControl {
public:
    bool muted = false;
    bool readFails = false;
    SetResult::Status setStatus = SetResult::Status::Done;
    QString setError = QStringLiteral("fake failure");
    int setCalls = 0;

    std::optional<bool> isMuted() override {
        // With readFails set, the read reports nothing instead of the switch.
        if (readFails)
            return std::nullopt;
        return muted;
    }
    SetResult setMuted(bool value) override {
        ++setCalls;
        if (setStatus != SetResult::Status::Done)
            return {setStatus, setError};
        muted = value;
        return {};
    }
};

} // namespace quillory
