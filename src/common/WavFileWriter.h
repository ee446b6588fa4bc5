#pragma once

#include <QString>

#include <cstdint>
#include <cstdio>
#include <span>

namespace quillory {

// Writes a WAVE file of 32-bit IEEE float samples (16 kHz mono unless told otherwise). The sizes in
// the header are written as zero at open and filled in by close(), so a file is complete only
// after close() (or the destructor). Not thread-safe.
class WavFileWriter {
public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates (or truncates) the file with mode 0600. False, with errorDescription() set, on
    // failure.
    bool open(const QString& path, int sampleRate = 16000, int channelCount = 1);
    // Appends interleaved samples (frames × channels values).
    bool write(std::span<const float> samples);
    // Finalises the header and closes; false when a write failed on the way.
    bool close();

    bool isOpen() const { return file_ != nullptr; }
    std::int64_t framesWritten() const { return frames_; }
    const QString& errorDescription() const { return error_; }

private:
    bool fail(const QString& what);

    std::FILE* file_ = nullptr;
    int channels_ = 1;
    int rate_ = 16000;
    std::int64_t frames_ = 0;
    bool failed_ = false;
    QString error_;
};

} // namespace quillory
