#pragma once

#include <functional>
#include <vector>

namespace quillory {

// The X keycodes the program is synthesising at the moment, so that its own global grabs can step
// aside for them. A grab takes its key from every window, the program's own synthesised presses
// included: with paste-last on Ctrl+V, the paste chord of a dictation would come back to the
// paste-last shortcut instead of reaching the focused window, and paste again, without end.
// Any thread; listeners are called on the synthesising thread while the set changes.
class SynthesizedKeys {
public:
    // Marks keycodes as synthesised for its lifetime. Listeners have acted when the constructor
    // returns, and again when the destructor does; keys may be sent in between. Scopes nest.
    class Scope {
    public:
        explicit Scope(std::vector<unsigned int> keycodes);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::vector<unsigned int> keycodes_;
    };

    using Listener = std::function<void()>;

    static bool contains(unsigned int keycode);
    // Called after every change of the set. A listener must not start or end a Scope.
    static int addListener(Listener listener);
    // Waits for a call in progress, so the listener's owner may go right after.
    static void removeListener(int id);
};

} // namespace quillory
