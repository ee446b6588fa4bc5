/*
 * Finishes the recogniser's WAV recording under the sink mutex, so closing cannot interleave with
 * a tap write in progress.
 */
#include "managers/WhisperRecordingSink.h"

#include "common/Logger.h"

namespace quillory {

void WhisperRecordingSink::close(bool flush) {
    std::lock_guard lock(mutex);
    if (!writer.isOpen())
        return;
    // Without flush, audio the converter still holds is dropped.
    if (flush && converter) {
        output.clear();
        converter->flush(output);
        if (!output.empty())
            writer.write(output);
    }
    if (!writer.close())
        Logger::whisper().error(QStringLiteral("書き込みエラー: %s"), writer.errorDescription());
}

} // namespace quillory
