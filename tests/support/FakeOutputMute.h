#pragma once

#include "platform/OutputMuteControl.h"

#include <QMap>

namespace quillory {

// Output muting for tests: a switch in memory, with switchable failures.
class FakeOutputMute : public OutputMuteControl {
public:
    bool muted = false; // the default output's switch
    QString defaultSink = QStringLiteral("fake-sink");
    QMap<QString, bool> otherSinks; // the switches of outputs other than the default
    bool readFails = false;
    SetResult::Status setStatus = SetResult::Status::Done;
    QString setError = QStringLiteral("fake failure");
    int setCalls = 0;

    std::optional<bool> isMuted() override {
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
    std::optional<QString> defaultSinkName() override {
        if (readFails)
            return std::nullopt;
        return defaultSink;
    }
    SetResult setSinkMuted(const QString& sink, bool value) override {
        if (sink == defaultSink)
            return setMuted(value);
        ++setCalls;
        if (setStatus != SetResult::Status::Done)
            return {setStatus, setError};
        otherSinks[sink] = value;
        return {};
    }
};

} // namespace quillory
