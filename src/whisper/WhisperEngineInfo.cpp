/*
 * Supplies the fixed engine name string that engineName returns.
 */
#include "whisper/WhisperEngineInfo.h"

namespace whisper {

const char* engineName() { return "quillory-whisper"; }

} // namespace whisper
