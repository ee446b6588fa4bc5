// The queue between the capture thread and a recogniser: the form it keeps the audio in.
#include "platform/SpeechRecognitionRequest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

using namespace quillory;

namespace {

// One stretch of a device's audio: a tone of `amplitude` in every channel.
struct Stretch {
    AudioFormat format;
    double seconds;
    float amplitude;
};

// Appends the stretches in 1024-frame buffers, as a capture does; the frames appended.
void appendAll(SpeechRecognitionRequest& request, const std::vector<Stretch>& stretches) {
    for (const Stretch& s : stretches) {
        const auto frames = static_cast<int>(s.seconds * s.format.sampleRate);
        std::vector<std::vector<float>> channels(
            static_cast<std::size_t>(s.format.channelCount),
            std::vector<float>(static_cast<std::size_t>(frames)));
        for (auto& channel : channels)
            for (int i = 0; i < frames; ++i)
                channel[static_cast<std::size_t>(i)] =
                    s.amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * i /
                                                              s.format.sampleRate));
        std::vector<const float*> pointers(channels.size());
        for (int at = 0; at < frames; at += 1024) {
            for (std::size_t c = 0; c < channels.size(); ++c)
                pointers[c] = channels[c].data() + at;
            request.append(AudioPCMBuffer{s.format, pointers.data(), std::min(1024, frames - at)});
        }
    }
}

std::vector<SpeechRecognitionRequest::Chunk> takeAll(SpeechRecognitionRequest& request) {
    std::vector<SpeechRecognitionRequest::Chunk> chunks;
    SpeechRecognitionRequest::Chunk chunk;
    while (request.next(chunk) == SpeechRecognitionRequest::Next::Chunk)
        chunks.push_back(chunk);
    return chunks;
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float v : samples)
        sum += static_cast<double>(v) * v;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

} // namespace

// Made for a recogniser that decodes at 16 kHz, the request keeps mono at that rate whatever the
// device delivers, all of it (the converter's last samples come with the end of audio), the
// tone's level intact. Made without, it keeps each buffer as it came.
TEST(SpeechRecognitionRequest, KeepsTheAudioInTheFormOfItsRecogniser) {
    struct Case {
        const char* name;
        std::optional<int> keptRate;
        std::vector<Stretch> audio;
        AudioFormat kept; // every chunk's format
        double keptSeconds;
    };
    const Case cases[] = {
        {"48 kHz stereo", 16000, {{{48000, 2}, 2.0, 0.5f}}, {16000, 1}, 2.0},
        {"16 kHz mono", 16000, {{{16000, 1}, 1.0, 0.5f}}, {16000, 1}, 1.0},
        {"a device change mid-recording",
         16000,
         {{{48000, 2}, 1.0, 0.5f}, {{44100, 1}, 1.0, 0.5f}},
         {16000, 1},
         2.0},
        {"as captured", std::nullopt, {{{48000, 2}, 1.0, 0.5f}}, {48000, 2}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechRecognitionRequest request(c.keptRate);
        appendAll(request, c.audio);
        request.endAudio();
        appendAll(request, c.audio); // after the end: ignored
        const auto chunks = takeAll(request);
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(request.appendedBufferCount(), chunks.size());
        std::vector<float> first;
        for (const auto& chunk : chunks) {
            ASSERT_EQ(chunk.format, c.kept);
            ASSERT_EQ(chunk.channels.size(), static_cast<std::size_t>(c.kept.channelCount));
            first.insert(first.end(), chunk.channels[0].begin(), chunk.channels[0].end());
        }
        EXPECT_NEAR(static_cast<double>(first.size()), c.keptSeconds * c.kept.sampleRate, 2.0);
        EXPECT_NEAR(rms(first), 0.5 / std::sqrt(2.0), 0.01);
    }
}

TEST(SpeechRecognitionRequest, KeptSamplesComeBackAsTheyWereWithin16BitSteps) {
    SpeechRecognitionRequest request(16000);
    const std::vector<float> samples = {0.0f,  0.25f, -0.5f,
                                        1.0f,  -1.0f, 1.5f,
                                        -7.0f, 1e-6f, std::numeric_limits<float>::quiet_NaN()};
    const float* channels[] = {samples.data()};
    request.append(AudioPCMBuffer{{16000, 1}, channels, static_cast<int>(samples.size())});
    request.endAudio();
    const auto chunks = takeAll(request);
    ASSERT_EQ(chunks.size(), 1u);
    const std::vector<float> expected = {0.0f, 0.25f, -0.5f, 1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 0.0f};
    ASSERT_EQ(chunks[0].channels[0].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(chunks[0].channels[0][i], expected[i], 0.5f / 32767.0f) << i;
}
