#pragma once

#include "common/Published.h"
#include "ports/LanguageModelListPort.h"

namespace quillory::test {

// The installed language models for page tests: the test sets the list; a refresh is counted and
// its completion kept until the test calls finishRefresh().
class FakeLanguageModelListPort : public LanguageModelListPort {
public:
    Published<QList<OllamaModel>> models;
    int refreshes = 0;
    std::function<void()> pendingRefresh;

    Subscription subscribeModels(std::function<void(const QList<OllamaModel>&)> onChange) override {
        return models.subscribe(std::move(onChange));
    }
    void refreshModels(std::function<void()> done) override {
        ++refreshes;
        pendingRefresh = std::move(done);
    }
    // The server answered with `list`.
    void finishRefresh(const QList<OllamaModel>& list) {
        models = list;
        if (auto done = std::exchange(pendingRefresh, {}))
            done();
    }
};

} // namespace quillory::test
