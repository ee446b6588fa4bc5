/*
 * Keeps a process-wide multiset of the keycodes that live Scope objects have added, and calls the
 * registered listeners after each change. A Scope appends its keycodes under the keys lock,
 * releases that lock, then calls every listener under the listeners lock. Its destructor removes
 * one occurrence per keycode in the same way. contains() reads the set under the keys lock, so
 * listeners can query it while they are being called.
 */
#include "platform/SynthesizedKeys.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace quillory {

namespace {

// Two locks, taken in this order only: listeners, then keys (listeners read contains()).
struct State {
    std::mutex listenersMutex;
    std::map<int, SynthesizedKeys::Listener> listeners;
    int nextId = 1;
    std::mutex keysMutex;
    std::vector<unsigned int> keys; // a multiset: scopes may overlap
};

State& state() {
    // Never destroyed: providers owned by other statics may remove themselves at exit.
    static auto* s = new State;
    return *s;
}

void notifyListeners() {
    auto& s = state();
    std::lock_guard lock(s.listenersMutex);
    for (const auto& [id, listener] : s.listeners)
        listener();
}

} // namespace

SynthesizedKeys::Scope::Scope(std::vector<unsigned int> keycodes)
    : keycodes_(std::move(keycodes)) {
    {
        auto& s = state();
        std::lock_guard lock(s.keysMutex);
        s.keys.insert(s.keys.end(), keycodes_.begin(), keycodes_.end());
    }
    // Called only after the keys lock is released, since listeners call contains(), which takes
    // that same non-recursive lock.
    notifyListeners();
}

SynthesizedKeys::Scope::~Scope() {
    {
        auto& s = state();
        std::lock_guard lock(s.keysMutex);
        for (const unsigned int keycode : keycodes_) {
            // Only one occurrence is erased, so an overlapping Scope with the same key keeps it
            // marked: {37, 37} becomes {37} when one of the two scopes ends.
            const auto it = std::find(s.keys.begin(), s.keys.end(), keycode);
            if (it != s.keys.end())
                s.keys.erase(it);
        }
    }
    notifyListeners();
}

bool SynthesizedKeys::contains(unsigned int keycode) {
    auto& s = state();
    std::lock_guard lock(s.keysMutex);
    return std::find(s.keys.begin(), s.keys.end(), keycode) != s.keys.end();
}

int SynthesizedKeys::addListener(Listener listener) {
    auto& s = state();
    std::lock_guard lock(s.listenersMutex);
    // Ids start at 1 and count up, so an id removed earlier is not handed out again.
    const int id = s.nextId++;
    s.listeners.emplace(id, std::move(listener));
    return id;
}

void SynthesizedKeys::removeListener(int id) {
    auto& s = state();
    std::lock_guard lock(s.listenersMutex);
    s.listeners.erase(id);
}

} // namespace quillory
