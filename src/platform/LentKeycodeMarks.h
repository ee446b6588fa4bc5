#pragma once

#include <array>
#include <vector>

// Xlib types, declared here so that users of this header need not include Xlib (whose macros
// clash with Qt).
typedef struct _XDisplay Display;

namespace quillory {

// Which keycodes a run of ours has lent to characters, written on the X server itself (a property
// of the root window), so that the record lives as long as the keyboard map it describes. A change
// of the keyboard map belongs to nobody: a run that ends without giving its keys back (killed,
// crashed, its connection cut) would otherwise leave them changed until the user reloads the
// layout, and every later run would find fewer spare keycodes. The next start reads the record
// and gives back what runs that are gone left behind.
//
// Each mark names its run (host, process and the process's start time, which a reused process
// number does not share), the keycode, the keysym it was lent (and the one before, while a change
// from one to the other may be under way), and what the key looked like before it was lent, so
// that it can be made so again exactly.
//
// Every change of the record reads, changes and writes it whole while the server handles nobody
// else's requests, so that two runs (a start reclaiming while another run lends) never undo each
// other's marks.
class LentKeycodeMarks {
public:
    // Which run lent a key.
    struct Owner {
        unsigned long host = 0;
        unsigned long process = 0;
        unsigned long started = 0;
        bool operator==(const Owner&) const = default;
    };

    // A key's shape before it was lent: its groups' key types and its group information (what
    // a group number beyond its groups becomes).
    struct Shape {
        int groups = 0;
        std::array<int, 4> types{};
        unsigned groupInfo = 0;
        bool operator==(const Shape&) const = default;
    };

    struct Mark {
        Owner owner;
        unsigned keycode = 0;
        unsigned long keysym = 0;
        unsigned long previousKeysym = 0; // 0 once the change has gone out
        Shape before;
    };

    LentKeycodeMarks() = delete;

    // This process.
    static Owner self();
    // Whether the run that lent a key may still be using it: a process of that number with that
    // start time runs on this host. A run of another host cannot be seen from here: it counts as
    // running.
    static bool running(const Owner& owner);

    static std::vector<Mark> read(Display* display);
    // Puts `marks` in the record, each in place of any mark for its keycode.
    static void write(Display* display, const std::vector<Mark>& marks);
    // Takes the marks for `keycodes` out of the record, whoever made them.
    static void forget(Display* display, const std::vector<unsigned>& keycodes);
};

} // namespace quillory
