#include "platform/PulseAudioCapture.h"

#include "common/Logger.h"
#include "platform/PulseConnection.h"
#include "platform/PulseInputSource.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace quillory {

namespace {

constexpr PulseConnection::Millis kTimeout(3000);
constexpr int kFragmentMillis = 20;

std::mutex factoryMutex;
AudioCapture::Factory factoryOverride;

} // namespace

std::unique_ptr<AudioCapture> AudioCapture::make() {
    {
        std::lock_guard lock(factoryMutex);
        if (factoryOverride)
            return factoryOverride();
    }
    return std::make_unique<PulseAudioCapture>();
}

void AudioCapture::setFactory(Factory factory) {
    std::lock_guard lock(factoryMutex);
    factoryOverride = std::move(factory);
}

// A look-up of the source a stream was moved away from, answered on the connection's thread.
struct PulseAudioCapture::SourceCheck {
    PulseAudioCapture* capture = nullptr;
    QByteArray name;
    pa_operation* operation = nullptr;
    bool present = false;
};

PulseAudioCapture::PulseAudioCapture() = default;

PulseAudioCapture::~PulseAudioCapture() {
    removeTap();
    stop();
    connection_.reset();
}

void PulseAudioCapture::setPreferredDevice(const QString& deviceId) {
    if (deviceId != preferred_)
        resolvedForStart_ = false;
    preferred_ = deviceId;
}

bool PulseAudioCapture::ensureConnection() {
    if (connection_ && connection_->isConnected()) {
        PulseConnection::Lock lock(*connection_);
        if (pa_context_get_state(connection_->context()) == PA_CONTEXT_READY)
            return true;
    }
    if (stream_)
        return false; // never pull the connection from under a running stream
    connection_ = std::make_unique<PulseConnection>("Quillory capture", kTimeout);
    return connection_->isConnected();
}

AudioFormat PulseAudioCapture::inputFormat() {
    if (stream_ && !failed_)
        return format_;
    stop();
    format_ = {};
    source_.clear();
    if (!ensureConnection())
        return format_;
    PulseConnection::Lock lock(*connection_);
    // The same choice as the device list's default entry: never a monitor of an output.
    const QByteArray wanted = preferred_.toUtf8();
    const auto source = PulseInputSource::resolve(*connection_, wanted, kTimeout);
    const bool usePreferred = !wanted.isEmpty() && wanted != "default";
    if (usePreferred && (!source || source->name != wanted) && preferred_ != missingReported_) {
        // An unplugged or unknown microphone: the recording goes on with the default input,
        // said once per device (the stored choice stays for when it returns).
        Logger::recording().error(
            QStringLiteral("選択されたマイクが見つからないため、既定の入力を使います: %s"),
            preferred_);
        missingReported_ = preferred_;
    }
    if (source) {
        source_ = source->name;
        format_ = source->format;
    }
    resolvedForStart_ = true;
    return format_;
}

void PulseAudioCapture::installTap(int frameCount, TapBlock block) {
    std::lock_guard lock(tapMutex_);
    tap_ = std::move(block);
    tapFrames_ = frameCount;
    chunker_.reset();
}

void PulseAudioCapture::removeTap() {
    std::lock_guard lock(tapMutex_);
    tap_ = nullptr;
    chunker_.reset();
}

void PulseAudioCapture::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(tapMutex_);
    failureHandler_ = std::move(handler);
}

SystemError PulseAudioCapture::failure(int code, const QString& detail) const {
    return SystemError{QString::fromLatin1(errorDomain), code,
                       QStringLiteral("オーディオ入力を開始できません: ") + detail};
}

std::optional<SystemError> PulseAudioCapture::start() {
    if (stream_ && !failed_)
        return std::nullopt;
    // A stream that failed is let go first; the connection it went down with is then made anew,
    // and the source is looked up again on it.
    stop();
    const bool resolved = std::exchange(resolvedForStart_, false);
    const PulseConnection* before = connection_.get();
    if (!ensureConnection())
        return failure(1, QStringLiteral("サウンドサーバーに接続できません"));
    // The source of the last recording may be gone, and the choice or the default input may have
    // changed since: unless inputFormat() has just looked (and told its caller the format), the
    // source is looked up again, also for a start that nobody asked the format of (a press's).
    if (!resolved || connection_.get() != before || source_.isEmpty() || !format_.isUsable())
        inputFormat();
    resolvedForStart_ = false;
    if (!format_.isUsable())
        return failure(2, QStringLiteral("入力デバイスがありません"));

    PulseConnection::Lock lock(*connection_);
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sampleRate),
                        static_cast<std::uint8_t>(format_.channelCount)};
    stream_ = pa_stream_new(connection_->context(), "Quillory recording", &spec, nullptr);
    if (!stream_)
        return failure(3, QString::fromUtf8(pa_strerror(pa_context_errno(connection_->context()))));
    pa_stream_set_state_callback(
        stream_,
        [](pa_stream*, void* self) { static_cast<PulseAudioCapture*>(self)->onStreamState(); },
        this);
    pa_stream_set_moved_callback(
        stream_,
        [](pa_stream*, void* self) { static_cast<PulseAudioCapture*>(self)->onStreamMoved(); },
        this);
    pa_stream_set_read_callback(
        stream_,
        [](pa_stream*, std::size_t bytes, void* self) {
            static_cast<PulseAudioCapture*>(self)->onReadable(bytes);
        },
        this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentMillis * 1000, &spec));
    const int connected =
        pa_stream_connect_record(stream_, source_.constData(), &attr, PA_STREAM_ADJUST_LATENCY);
    const bool ready =
        connected == 0 && connection_->waitFor(
                              [this] {
                                  const auto s = pa_stream_get_state(stream_);
                                  return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
                              },
                              kTimeout);
    if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        const QString detail =
            QString::fromUtf8(pa_strerror(pa_context_errno(connection_->context())));
        releaseStream();
        return failure(4, detail);
    }
    streaming_ = true;
    recordedIndex_ = pa_stream_get_device_index(stream_);
    const char* recorded = pa_stream_get_device_name(stream_);
    recordedName_ = recorded ? QByteArray(recorded) : source_;
    return std::nullopt;
}

void PulseAudioCapture::onStreamState() {
    connection_->signal();
    if (!streaming_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
        return;
    fail(QString::fromUtf8(pa_strerror(pa_context_errno(connection_->context()))));
}

void PulseAudioCapture::onStreamMoved() {
    if (!streaming_)
        return;
    // The server moves a stream off a source that goes away before it forgets the source, and
    // answers requests in order: a look-up sent now finds the source only if it stays.
    auto check = std::make_unique<SourceCheck>();
    check->capture = this;
    check->name = recordedName_;
    check->operation = pa_context_get_source_info_by_index(
        connection_->context(), recordedIndex_,
        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
            auto* check = static_cast<SourceCheck*>(userdata);
            if (eol == 0) {
                check->present = check->present || info != nullptr;
                return;
            }
            check->capture->sourceChecked(check);
        },
        check.get());
    recordedIndex_ = pa_stream_get_device_index(stream_);
    const char* recorded = pa_stream_get_device_name(stream_);
    recordedName_ = recorded ? QByteArray(recorded) : QByteArray();
    if (!check->operation) {
        fail(QString::fromUtf8(pa_strerror(pa_context_errno(connection_->context()))));
        return;
    }
    checks_.push_back(std::move(check));
}

void PulseAudioCapture::sourceChecked(SourceCheck* check) {
    const bool present = check->present;
    const QByteArray name = check->name;
    const auto done = std::find_if(checks_.begin(), checks_.end(),
                                   [check](const auto& c) { return c.get() == check; });
    if (done == checks_.end())
        return;
    pa_operation_unref(check->operation);
    checks_.erase(done);
    if (!streaming_)
        return;
    if (!present) {
        fail(QStringLiteral("入力 %1 が取り外されました").arg(QString::fromUtf8(name)));
        return;
    }
    // A move someone chose: the audio held back meanwhile is the recording's.
    if (checks_.empty())
        onReadable(0);
}

void PulseAudioCapture::fail(const QString& detail) {
    streaming_ = false;
    failed_ = true;
    // A stream moved to another source lives on until stop(): it records nothing more.
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
        if (pa_operation* cork = pa_stream_cork(stream_, 1, nullptr, nullptr))
            pa_operation_unref(cork);
    }
    const SystemError error{QString::fromLatin1(errorDomain), 5,
                            QStringLiteral("録音中にオーディオ入力が途切れました: ") + detail};
    std::lock_guard lock(tapMutex_);
    if (failureHandler_)
        failureHandler_(error);
}

void PulseAudioCapture::onReadable(std::size_t) {
    // On the connection's thread, with its lock held.
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_readable_size(stream_) > 0) {
        // The audio of a source the stream was moved to waits until the move is known to be no
        // loss; after a loss it is dropped.
        if (!checks_.empty())
            return;
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0)
            return;
        if (data && !failed_) {
            std::lock_guard lock(tapMutex_);
            if (tap_) {
                if (!chunker_)
                    chunker_ = std::make_unique<AudioChunker>(format_, tapFrames_);
                const auto frameBytes =
                    sizeof(float) * static_cast<std::size_t>(format_.channelCount);
                chunker_->push(static_cast<const float*>(data),
                               static_cast<int>(bytes / frameBytes), tap_);
            }
        }
        pa_stream_drop(stream_);
    }
}

void PulseAudioCapture::releaseStream() {
    for (const auto& check : checks_) {
        pa_operation_cancel(check->operation);
        pa_operation_unref(check->operation);
    }
    checks_.clear();
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    streaming_ = false;
}

void PulseAudioCapture::stop() {
    if (!stream_)
        return;
    {
        PulseConnection::Lock lock(*connection_);
        releaseStream();
    }
    failed_ = false;
    std::lock_guard lock(tapMutex_);
    chunker_.reset();
}

bool PulseAudioCapture::isRunning() const {
    return stream_ != nullptr && !failed_;
}

} // namespace quillory
