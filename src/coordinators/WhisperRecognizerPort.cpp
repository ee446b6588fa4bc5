/*
 * Gives each model loading phase a lowercase name; a value outside the three listed phases yields
 * "idle".
 */
#include "coordinators/WhisperRecognizerPort.h"

namespace quillory {

const char* WhisperRecognizerPort::toString(LoadingPhase phase) {
    switch (phase) {
    case LoadingPhase::Idle:
        return "idle";
    case LoadingPhase::Downloading:
        return "downloading";
    case LoadingPhase::Loading:
        return "loading";
    }
    return "idle";
}

} // namespace quillory
