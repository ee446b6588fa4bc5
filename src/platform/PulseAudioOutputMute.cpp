/*
 * Reads and sets the mute of the server's default output, or of a sink named by the caller, and
 * reports the default sink's name. Each call opens its own connection, sends one request while
 * holding its lock, and waits up to kTimeout for the callback to fill a small query struct on the
 * stack. The connection closes when the call returns, so nothing is kept from one call to the
 * next.
 */
#include "platform/PulseAudioOutputMute.h"

#include "platform/PulseConnection.h"

namespace quillory {

namespace {

constexpr PulseConnection::Millis kTimeout(2000);
// PulseAudio's alias for the current default sink, accepted wherever a sink name is, so the server
// resolves the default at each request.
constexpr const char* kDefaultSink = "@DEFAULT_SINK@";

struct MuteQuery {
    PulseConnection* connection;
    std::optional<bool> muted;
};

struct NameQuery {
    PulseConnection* connection;
    std::optional<QString> name;
};

// done tells a callback that answered with failure from one that never ran.
struct SetQuery {
    PulseConnection* connection;
    bool done = false;
    bool success = false;
};

} // namespace

std::shared_ptr<OutputMuteControl> OutputMuteControl::makeSystem() {
    return std::make_shared<PulseAudioOutputMute>();
}

std::optional<bool> PulseAudioOutputMute::isMuted() {
    PulseConnection connection("Quillory output mute", kTimeout);
    if (!connection.isConnected())
        return std::nullopt;
    PulseConnection::Lock lock(connection);
    MuteQuery query{&connection, std::nullopt};
    pa_operation* op = pa_context_get_sink_info_by_name(
        connection.context(), kDefaultSink,
        [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
            auto* q = static_cast<MuteQuery*>(userdata);
            // muted stays empty unless a sink record arrives, so a missing default sink reads as
            // unknown rather than as unmuted.
            if (eol == 0 && info)
                q->muted = info->mute != 0;
            q->connection->signal();
        },
        &query);
    if (!connection.waitForOperation(op, kTimeout))
        return std::nullopt;
    return query.muted;
}

OutputMuteControl::SetResult PulseAudioOutputMute::setMuted(bool muted) {
    // Goes through the alias, so the change lands on whichever sink is the default at that moment.
    return setSinkMuted(QString::fromLatin1(kDefaultSink), muted);
}

std::optional<QString> PulseAudioOutputMute::defaultSinkName() {
    PulseConnection connection("Quillory output mute", kTimeout);
    if (!connection.isConnected())
        return std::nullopt;
    PulseConnection::Lock lock(connection);
    NameQuery query{&connection, std::nullopt};
    pa_operation* op = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* q = static_cast<NameQuery*>(userdata);
            // An absent or empty default name is left unset, and the caller gets nullopt rather
            // than an empty string.
            if (info && info->default_sink_name && *info->default_sink_name)
                q->name = QString::fromUtf8(info->default_sink_name);
            q->connection->signal();
        },
        &query);
    if (!connection.waitForOperation(op, kTimeout))
        return std::nullopt;
    return query.name;
}

OutputMuteControl::SetResult PulseAudioOutputMute::setSinkMuted(const QString& sink, bool muted) {
    const QByteArray name = sink.toUtf8();
    PulseConnection connection("Quillory output mute", kTimeout);
    if (!connection.isConnected())
        return {SetResult::Status::Unreachable, QStringLiteral("サウンドサーバーに接続できません")};
    PulseConnection::Lock lock(connection);
    SetQuery query{&connection};
    pa_operation* op = pa_context_set_sink_mute_by_name(
        connection.context(), name.constData(), muted ? 1 : 0,
        [](pa_context*, int success, void* userdata) {
            auto* q = static_cast<SetQuery*>(userdata);
            q->done = true;
            q->success = success != 0;
            q->connection->signal();
        },
        &query);
    if (!connection.waitForOperation(op, kTimeout) || !query.done)
        return {SetResult::Status::Failed, QStringLiteral("サウンドサーバーが応答しません")};
    // The server answered but refused; the message is pa_strerror of the context's last error.
    if (!query.success)
        return {SetResult::Status::Failed,
                QString::fromUtf8(pa_strerror(pa_context_errno(connection.context())))};
    // On success the result is a default-constructed SetResult.
    return {};
}

} // namespace quillory
