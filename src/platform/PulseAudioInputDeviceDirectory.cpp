/*
 * Lists the sound server's input sources for a device picker, finds the source a default capture
 * records from, and tells registered listeners when sources come or go or the server's defaults
 * change. The queries and the subscription share one connection, made lazily by
 * ensureConnection(). Each query holds the connection's lock, sends one request, waits up to
 * kTimeout for the answer, and then reads what the callback filled in.
 */
#include "platform/PulseAudioInputDeviceDirectory.h"

#include "platform/PulseConnection.h"
#include "platform/PulseInputSource.h"

namespace quillory {

namespace {

constexpr PulseConnection::Millis kTimeout(2000);

// Filled by onSource while inputDevices() waits; done tells a list that reached its end from one
// cut short.
struct ListQuery {
    PulseConnection* connection;
    std::vector<AudioInputDevice> devices;
    bool done = false;
};

// Called once per source with eol 0, then once more with a nonzero eol to close the list; each
// call wakes the waiting query.
void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* q = static_cast<ListQuery*>(userdata);
    if (eol == 0 && info) {
        // A monitor of an output is not a microphone.
        const bool isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        if (info->name && !isMonitor) {
            // The description is the readable label; a missing or empty one falls back to the
            // source's name, which stays the device's id either way.
            const QString name = info->description && *info->description
                                     ? QString::fromUtf8(info->description)
                                     : QString::fromUtf8(info->name);
            q->devices.push_back({QString::fromUtf8(info->name), name, false});
        }
    } else {
        // Only the closing call sets done, so a list that never ended reads as incomplete.
        q->done = eol != 0;
    }
    q->connection->signal();
}

} // namespace

std::shared_ptr<InputDeviceDirectory> InputDeviceDirectory::makeSystem() {
    return std::make_shared<PulseAudioInputDeviceDirectory>();
}

PulseAudioInputDeviceDirectory::PulseAudioInputDeviceDirectory() = default;

PulseAudioInputDeviceDirectory::~PulseAudioInputDeviceDirectory() {
    connection_.reset();
}

// The connection is reused only while its context is ready; otherwise a new one replaces it.
bool PulseAudioInputDeviceDirectory::ensureConnection() {
    if (connection_ && connection_->isConnected()) {
        PulseConnection::Lock lock(*connection_);
        if (pa_context_get_state(connection_->context()) == PA_CONTEXT_READY)
            return true;
    }
    connection_ = std::make_unique<PulseConnection>("Quillory devices", kTimeout);
    if (!connection_->isConnected())
        return false;
    bool listening = false;
    {
        std::lock_guard lock(listenersMutex_);
        listening = !listeners_.empty();
    }
    // A new connection after a lost one: listen again.
    if (listening)
        subscribe();
    return true;
}

std::optional<std::vector<AudioInputDevice>> PulseAudioInputDeviceDirectory::inputDevices() {
    if (!ensureConnection())
        return std::nullopt;
    PulseConnection::Lock lock(*connection_);
    ListQuery query{connection_.get()};
    pa_operation* op = pa_context_get_source_info_list(connection_->context(), onSource, &query);
    // A wait that fails, or a list without its closing call, yields nullopt rather than a partial
    // list.
    if (!connection_->waitForOperation(op, kTimeout) || !query.done)
        return std::nullopt;
    return query.devices;
}

std::optional<AudioInputDevice> PulseAudioInputDeviceDirectory::defaultInputDevice() {
    if (!ensureConnection())
        return std::nullopt;
    PulseConnection::Lock lock(*connection_);
    // What a capture of "default" records from, so the row names the device the test measures.
    const auto source = PulseInputSource::resolve(*connection_, QByteArray(), kTimeout);
    if (!source)
        return std::nullopt;
    return AudioInputDevice{QString::fromUtf8(source->name), source->displayName, false};
}

void PulseAudioInputDeviceDirectory::onEvent(pa_context*, pa_subscription_event_type_t type,
                                             std::uint32_t, void* userdata) {
    // The event type packs what changed (the facility) and how (new, change, remove) into one
    // value, split by the two masks; a source's own changes, such as its volume, are ignored here.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A source coming or going, or the server's defaults changing (another default source).
    const bool sourceListChanged =
        facility == PA_SUBSCRIPTION_EVENT_SOURCE &&
        (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE);
    const bool serverChanged = facility == PA_SUBSCRIPTION_EVENT_SERVER;
    if (!sourceListChanged && !serverChanged)
        return;
    auto* self = static_cast<PulseAudioInputDeviceDirectory*>(userdata);
    // The listeners are copied under the mutex and called after it is released, so a listener may
    // add another without deadlocking on listenersMutex_.
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(self->listenersMutex_);
        listeners = self->listeners_;
    }
    for (const auto& listener : listeners)
        listener();
}

// Returns 0 or a PulseAudio error code. Only the first listener sends the subscription; later ones
// just join the list that onEvent reads. A listener stays in the list even when subscribing fails,
// and ensureConnection() subscribes again on its next new connection.
int PulseAudioInputDeviceDirectory::addDeviceListListener(std::function<void()> listener) {
    if (!ensureConnection())
        return PA_ERR_CONNECTIONREFUSED;
    {
        std::lock_guard lock(listenersMutex_);
        listeners_.push_back(std::move(listener));
        if (listeners_.size() > 1)
            return 0;
    }
    return subscribe();
}

int PulseAudioInputDeviceDirectory::subscribe() {
    PulseConnection::Lock lock(*connection_);
    // The callback is set before the subscription is requested, so events that arrive once the
    // server accepts it are not missed.
    pa_context_set_subscribe_callback(connection_->context(), onEvent, this);
    // Filled by the subscribe callback while the wait below blocks.
    struct Result {
        PulseConnection* connection;
        bool success = false;
    } result{connection_.get()};
    pa_operation* op = pa_context_subscribe(
        connection_->context(),
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                            PA_SUBSCRIPTION_MASK_SERVER),
        [](pa_context*, int success, void* userdata) {
            auto* r = static_cast<Result*>(userdata);
            r->success = success != 0;
            r->connection->signal();
        },
        &result);
    if (!connection_->waitForOperation(op, kTimeout) || !result.success) {
        // When the context records no error, PA_ERR_TIMEOUT is returned, so a failure never reads
        // as 0.
        const int status = pa_context_errno(connection_->context());
        return status != 0 ? status : PA_ERR_TIMEOUT;
    }
    return 0;
}

} // namespace quillory
