#pragma once

#include <cstdint>
#include <vector>

namespace whisper {

// What the decoding policy asks of the model for the window being decoded: feed tokens after
// those already fed and get the logits that follow. The engine implements it with the decoder;
// tests script it.
class LogitsSource {
public:
    virtual ~LogitsSource() = default;
    // Forgets every token fed in this window.
    virtual void reset() = 0;
    // Feeds tokens (at least one); returns the logits after the last.
    virtual const std::vector<float>& feed(const std::vector<int32_t>& tokens) = 0;
    // Room left in the text context.
    virtual int remainingContext() const = 0;
};

} // namespace whisper
