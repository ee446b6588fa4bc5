/*
 * Checks the header integers of a model file before any tensor is read, throwing Error with a
 * fixed prefix followed by the name and value of the first field out of range.
 */
#include "whisper/HyperParams.h"

#include "whisper/Error.h"

namespace whisper {

namespace {

void require(bool condition, const std::string& what) {
    if (!condition) {
        throw Error("モデルファイルのパラメータが不正です: " + what);
    }
}

} // namespace

void HyperParams::validate() const {
    // The ranges are generous around the public variants but keep every derived size (and so
    // every allocation) bounded before any tensor is read.
    require(nVocab >= 51864 && nVocab <= 52000, "n_vocab=" + std::to_string(nVocab));
    // The window length is fixed at 1500 positions, half of kWindowFrames.
    require(nAudioCtx == kAudioPositions, "n_audio_ctx=" + std::to_string(nAudioCtx));
    require(nAudioState >= 1 && nAudioState <= 8192,
            "n_audio_state=" + std::to_string(nAudioState));
    // An even split gives each head nAudioState / nAudioHead values, the per-head width the
    // encoder uses.
    require(nAudioHead >= 1 && nAudioState % nAudioHead == 0,
            "n_audio_head=" + std::to_string(nAudioHead));
    require(nAudioLayer >= 1 && nAudioLayer <= 128, "n_audio_layer=" + std::to_string(nAudioLayer));
    require(nTextCtx >= 8 && nTextCtx <= 4096, "n_text_ctx=" + std::to_string(nTextCtx));
    // The decoder's state width must equal the encoder's.
    require(nTextState == nAudioState, "n_text_state=" + std::to_string(nTextState));
    require(nTextHead >= 1 && nTextState % nTextHead == 0,
            "n_text_head=" + std::to_string(nTextHead));
    require(nTextLayer >= 1 && nTextLayer <= 128, "n_text_layer=" + std::to_string(nTextLayer));
    require(nMels >= 1 && nMels <= 512, "n_mels=" + std::to_string(nMels));
    require(ftype >= 0, "ftype=" + std::to_string(ftype));
}

} // namespace whisper
