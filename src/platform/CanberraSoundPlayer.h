#pragma once

#include "platform/SoundPlayer.h"

#include <QString>

#include <mutex>
#include <optional>

struct ca_context;

namespace quillory {

// Plays event sounds of the freedesktop sound theme through libcanberra (no display needed).
// A missing sound, theme or sound server is logged, never an error.
class CanberraSoundPlayer : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    void play(const QString& name) override;

    // The theme's event id for one of our sound names; none for an unknown name.
    static std::optional<QString> eventId(const QString& name);

private:
    std::mutex mutex_;
    ca_context* context_ = nullptr;
};

} // namespace quillory
