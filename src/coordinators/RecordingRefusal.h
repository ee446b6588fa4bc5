#pragma once

#include "common/AnyError.h"

#include <QString>

#include <optional>

namespace quillory {

// Why a recording could not start, as the pill says it: the short reasons, and which of a
// recogniser's errors are such refusals rather than failures of a recording under way.
struct RecordingRefusal {
    // The microphone cannot be used: the sound server refused or is gone, there is no input, or
    // the capture could not start.
    static const QString microphoneUnavailable;
    // No speech recognition model is installed.
    static const QString noRecognitionModel;

    // The reason for a recogniser's error that kept its recording from starting; none for the
    // other errors.
    static std::optional<QString> of(const AnyError& error);
};

} // namespace quillory
