/*
 * Maps our sound names to freedesktop theme event ids and plays them through one libcanberra
 * context made at construction. A context that could not be made stays null, and play then does
 * nothing; the mutex serialises plays on the shared context.
 */
#include "platform/CanberraSoundPlayer.h"

#include "common/Logger.h"

#include <canberra.h>

#include <array>
#include <utility>

namespace quillory {

namespace {

// Our sound names and the freedesktop theme events that stand for them.
constexpr std::array<std::pair<const char*, const char*>, 3> kSounds{{
    {"Purr", "message"},
    {"Bottle", "dialog-warning"},
    {"Funk", "complete"},
}};

} // namespace

CanberraSoundPlayer::CanberraSoundPlayer() {
    // On failure the pointer is reset to null so that play and the destructor both skip it.
    if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        Logger::recording().error("サウンドを初期化できません");
        return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Quillory", CA_PROP_APPLICATION_ID,
                            "com.quillory.app", nullptr);
}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (context_)
        ca_context_destroy(context_);
}

// A linear, case-sensitive search of the three pairs: "Bottle" gives "dialog-warning", while
// "bottle" or any other name gives nothing.
std::optional<QString> CanberraSoundPlayer::eventId(const QString& name) {
    for (const auto& [ours, event] : kSounds)
        if (name == QLatin1String(ours))
            return QString::fromLatin1(event);
    return std::nullopt;
}

void CanberraSoundPlayer::play(const QString& name) {
    const auto event = eventId(name);
    if (!event) {
        Logger::recording().debug("サウンドが見つかりません: %s", name);
        return;
    }
    std::lock_guard lock(mutex_);
    if (!context_)
        return;
    const QByteArray id = event->toLatin1();
    // Every play uses id 0, and the event id also serves as the description; a failure is only
    // logged at debug level.
    const int result = ca_context_play(context_, 0, CA_PROP_EVENT_ID, id.constData(),
                                       CA_PROP_EVENT_DESCRIPTION, id.constData(), nullptr);
    if (result != CA_SUCCESS)
        Logger::recording().debug("サウンドを再生できません: %s (%s)", name,
                                  QString::fromUtf8(ca_strerror(result)));
}

} // namespace quillory
