/*
 * Picks where recognisers come from: a provider installed through setProvider, or else a new
 * PocketSphinxProvider. create and createDefault both pass through whichever provider() returns at
 * the moment of the call.
 */
#include "platform/StreamingRecognizer.h"

#include "platform/PocketSphinxRecognizer.h"

#include <mutex>

namespace quillory {

namespace {
std::mutex providerMutex;
// Guarded by providerMutex; while it is empty, provider() falls back to PocketSphinx.
std::shared_ptr<StreamingRecognizerProvider> providerOverride;
} // namespace

std::shared_ptr<StreamingRecognizerProvider> StreamingRecognizer::provider() {
    std::lock_guard lock(providerMutex);
    if (providerOverride)
        return providerOverride;
    // A fresh default provider on each call, so nothing is kept between calls.
    return std::make_shared<PocketSphinxProvider>();
}

void StreamingRecognizer::setProvider(std::shared_ptr<StreamingRecognizerProvider> provider) {
    std::lock_guard lock(providerMutex);
    providerOverride = std::move(provider);
}

std::shared_ptr<StreamingRecognizer> StreamingRecognizer::create(const QString& locale) {
    return provider()->create(locale);
}

std::shared_ptr<StreamingRecognizer> StreamingRecognizer::createDefault() {
    return provider()->createDefault();
}

} // namespace quillory
