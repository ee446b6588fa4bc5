#pragma once

#include "whisper/Error.h"

namespace whisper {

// Thrown out of a model's download or load whose token was cancelled. Whatever the load had
// read or fetched is gone by the time it reaches the caller: the partial download is removed and
// the tensors read so far are freed as the exception unwinds.
class LoadCancelled : public Error {
public:
    LoadCancelled()
        : Error("モデルの読み込みを中止しました") {}
};

} // namespace whisper
