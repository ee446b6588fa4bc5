/*
 * Fake key-down monitors are kept in a shared State of two maps keyed by id. Each add stores the
 * handler under a fresh id and returns a Token whose destruction removes that id. sendLocal and
 * sendGlobal run the registered handlers in id order, earliest added first.
 */
#pragma once

#include "platform/KeyEventMonitorProvider.h"

#include <map>
#include <memory>

namespace quillory::test {

// Key monitors fed by the test: sendLocal() stands for a press in one of the program's windows,
// sendGlobal() for one in another application.
class FakeKeyEventMonitorProvider : public KeyEventMonitorProvider {
public:
    std::unique_ptr<EventMonitorToken> addLocalKeyDownMonitor(LocalHandler handler) override {
        const int id = nextId_++;
        // Ids come from one counter for both kinds, so an id names one monitor across both maps.
        state_->local.emplace(id, std::make_shared<LocalHandler>(std::move(handler)));
        return std::make_unique<Token>(state_, id);
    }
    std::unique_ptr<EventMonitorToken> addGlobalKeyDownMonitor(GlobalHandler handler) override {
        const int id = nextId_++;
        state_->global.emplace(id, std::make_shared<GlobalHandler>(std::move(handler)));
        return std::make_unique<Token>(state_, id);
    }

    // True when a local monitor swallowed the press (it would not reach the window).
    bool sendLocal(const KeyDownEvent& event) {
        // Iterates a copy, so a handler may add monitors or drop its token mid-send; the
        // shared_ptr keeps each handler alive meanwhile.
        const auto monitors = state_->local;
        for (const auto& [id, handler] : monitors) {
            // The first handler returning true stops the loop, and the later ones never see the
            // press.
            if ((*handler)(event))
                return true;
        }
        return false;
    }
    void sendGlobal(const KeyDownEvent& event) {
        const auto monitors = state_->global;
        for (const auto& [id, handler] : monitors)
            (*handler)(event);
    }

    std::size_t localCount() const { return state_->local.size(); }
    std::size_t globalCount() const { return state_->global.size(); }

private:
    struct State {
        std::map<int, std::shared_ptr<LocalHandler>> local;
        std::map<int, std::shared_ptr<GlobalHandler>> global;
    };
    class Token : public EventMonitorToken {
    public:
        Token(std::weak_ptr<State> state, int id)
            : state_(std::move(state))
            , id_(id) {}
        ~Token() override {
            // A token that outlives the provider does nothing; erasing from both maps is harmless
            // since the id exists in only one.
            if (auto state = state_.lock()) {
                state->local.erase(id_);
                state->global.erase(id_);
            }
        }

    private:
        std::weak_ptr<State> state_;
        int id_;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
    int nextId_ = 1;
};

} // namespace quillory::test
