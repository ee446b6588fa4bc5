#pragma once

#include "whisper/Error.h"

namespace whisper {

// Thrown out of a transcription whose token was cancelled (or whose job was dropped).
class TranscriptionCancelled : public Error {
public:
    TranscriptionCancelled()
        : Error("文字起こしがキャンセルされました") {}
};

} // namespace whisper
