#pragma once

#include "managers/DictionaryPrompt.h"
#include "managers/WhisperTranscriber.h"
#include "models/WhisperModel.h"
#include "models/WhisperModelLoadingPhase.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace quillory {

// What the Whisper recogniser shares with its background loads and transcriptions; they hold
// this state, not the recogniser, so they may outlive it.
struct WhisperRecognizerState {
    // The four flags. Every access is its own lock section of one field.
    mutable std::mutex stateLock;
    bool isRecording = false;
    bool isModelLoaded = false;
    bool isLoadingModel = false;
    WhisperModelLoadingPhase loadingPhase = WhisperModelLoadingPhase::Idle;

    // The engine and what the load in progress and the transcriptions read.
    mutable std::mutex modelLock;
    std::shared_ptr<WhisperTranscriber> whisperEngine;
    std::optional<QString> loadingModelId;
    // Numbers each load, so a load of A that was replaced by B and then by A again is not
    // mistaken for the current one. 0 while no load runs.
    std::uint64_t loadingGeneration = 0;
    std::uint64_t lastGeneration = 0;
    WhisperModel currentModel = WhisperModel::DistilLargev3;
    std::optional<QString> language = QStringLiteral("ja");

    mutable std::mutex promptLock;
    DictionaryPromptSource dictionaryPrompt;

    template <typename T> T read(const T& field) const {
        std::lock_guard lock(stateLock);
        return field;
    }
    template <typename T> void write(T& field, T value) {
        std::lock_guard lock(stateLock);
        field = value;
    }
    bool isCurrent(std::uint64_t generation) const {
        std::lock_guard lock(modelLock);
        return loadingModelId.has_value() && loadingGeneration == generation;
    }
};

} // namespace quillory
