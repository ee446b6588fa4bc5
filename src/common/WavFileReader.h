#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quillory {

// Reads a whole WAVE file of 16-bit integer, 32-bit integer or 32-bit float samples into
// non-interleaved float channels (integers scaled to -1...1).
class WavFileReader {
public:
    struct Audio {
        int sampleRate = 0;
        std::vector<std::vector<float>> channels;
        std::size_t frameCount() const { return channels.empty() ? 0 : channels.front().size(); }
    };

    static std::optional<Audio> read(const QString& path, QString* errorDescription = nullptr);
};

} // namespace quillory
