#include "platform/LentKeycodeMarks.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <signal.h>
#include <unistd.h>

namespace quillory {

namespace {

constexpr const char* propertyName = "_QUILLORY_LENT_KEYCODES";
// Values per mark, in this order.
enum Field {
    HostField,
    ProcessField,
    StartedField,
    KeycodeField,
    KeysymField,
    PreviousField,
    GroupsField,
    TypesField,
    GroupInfoField,
    FieldCount
};
// A property of format 32 carries 32 bits of each value.
constexpr unsigned long wire = 0xffffffffUL;

std::mutex recordLock;

// Another process's start reading the record between our read and our write would have its
// change undone by ours (or ours by its): the server handles nobody else's requests meanwhile.
// Only a few requests of ours, so nobody waits long.
class ServerHeld {
public:
    explicit ServerHeld(Display* display)
        : display_(display) {
        XGrabServer(display_);
    }
    ~ServerHeld() {
        XUngrabServer(display_);
        XFlush(display_);
    }
    ServerHeld(const ServerHeld&) = delete;
    ServerHeld& operator=(const ServerHeld&) = delete;

private:
    Display* display_;
};

unsigned long hostId() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return 0;
    // FNV-1a: the same on every run, and 32 bits as the property keeps them.
    std::uint32_t hash = 2166136261U;
    for (const char* c = name; *c; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619U;
    return hash;
}

// The start time of a process in clock ticks since boot (the 22nd field of its stat file); 0 when
// it does not run (or cannot be read).
unsigned long startTimeOf(unsigned long process) {
    const std::string path = "/proc/" + std::to_string(process) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return 0;
    char buffer[1024] = {};
    const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[length] = '\0';
    // The command name in parentheses may hold spaces and parentheses itself.
    const char* field = std::strrchr(buffer, ')');
    if (!field)
        return 0;
    // The state is the 3rd field; the start time comes 19 fields after it.
    for (int skipped = 0; skipped < 20 && field; ++skipped)
        field = std::strchr(field + 1, ' ');
    return field ? std::strtoul(field + 1, nullptr, 10) & wire : 0;
}

Atom property(Display* display) {
    return XInternAtom(display, propertyName, False);
}

std::vector<LentKeycodeMarks::Mark> readLocked(Display* display) {
    std::vector<LentKeycodeMarks::Mark> marks;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property(display), 0, 1 << 16,
                           False, XA_INTEGER, &type, &format, &count, &after, &data) != Success)
        return marks;
    if (data && type == XA_INTEGER && format == 32) {
        // Xlib hands format 32 back as longs.
        const auto* values = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i + FieldCount <= count; i += FieldCount) {
            const auto at = [&](Field f) {
                return static_cast<unsigned long>(values[i + f]) & wire;
            };
            LentKeycodeMarks::Mark mark;
            mark.owner = {at(HostField), at(ProcessField), at(StartedField)};
            mark.keycode = static_cast<unsigned>(at(KeycodeField));
            mark.keysym = at(KeysymField);
            mark.previousKeysym = at(PreviousField);
            mark.before.groups = static_cast<int>(std::min(at(GroupsField), 4UL));
            for (int g = 0; g < 4; ++g)
                mark.before.types[static_cast<std::size_t>(g)] =
                    static_cast<int>((at(TypesField) >> (8 * g)) & 0xff);
            mark.before.groupInfo = static_cast<unsigned>(at(GroupInfoField) & 0xff);
            if (mark.keycode >= 8 && mark.keycode <= 255)
                marks.push_back(mark);
        }
    }
    if (data)
        XFree(data);
    return marks;
}

void writeLocked(Display* display, const std::vector<LentKeycodeMarks::Mark>& marks) {
    if (marks.empty()) {
        XDeleteProperty(display, DefaultRootWindow(display), property(display));
        return;
    }
    std::vector<long> values;
    values.reserve(marks.size() * FieldCount);
    for (const LentKeycodeMarks::Mark& mark : marks) {
        unsigned long types = 0;
        for (int g = 0; g < 4; ++g)
            types |=
                (static_cast<unsigned long>(mark.before.types[static_cast<std::size_t>(g)]) & 0xff)
                << (8 * g);
        for (const unsigned long value :
             {mark.owner.host, mark.owner.process, mark.owner.started,
              static_cast<unsigned long>(mark.keycode), mark.keysym, mark.previousKeysym,
              static_cast<unsigned long>(mark.before.groups), types,
              static_cast<unsigned long>(mark.before.groupInfo)})
            values.push_back(static_cast<long>(value & wire));
    }
    XChangeProperty(display, DefaultRootWindow(display), property(display), XA_INTEGER, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
}

} // namespace

LentKeycodeMarks::Owner LentKeycodeMarks::self() {
    static const Owner owner = [] {
        const auto process = static_cast<unsigned long>(getpid());
        return Owner{hostId(), process, startTimeOf(process)};
    }();
    return owner;
}

bool LentKeycodeMarks::running(const Owner& owner) {
    if (owner.host != self().host)
        return true;
    if (owner.process == 0)
        return false;
    if (kill(static_cast<pid_t>(owner.process), 0) != 0 && errno == ESRCH)
        return false;
    // A process that reuses the number started later.
    return startTimeOf(owner.process) == owner.started;
}

std::vector<LentKeycodeMarks::Mark> LentKeycodeMarks::read(Display* display) {
    std::lock_guard lock(recordLock);
    return readLocked(display);
}

void LentKeycodeMarks::write(Display* display, const std::vector<Mark>& marks) {
    if (marks.empty())
        return;
    std::lock_guard lock(recordLock);
    const ServerHeld held(display);
    std::vector<Mark> record = readLocked(display);
    for (const Mark& mark : marks) {
        std::erase_if(record, [&](const Mark& old) { return old.keycode == mark.keycode; });
        record.push_back(mark);
    }
    writeLocked(display, record);
}

void LentKeycodeMarks::forget(Display* display, const std::vector<unsigned>& keycodes) {
    if (keycodes.empty())
        return;
    std::lock_guard lock(recordLock);
    const ServerHeld held(display);
    std::vector<Mark> record = readLocked(display);
    const auto before = record.size();
    std::erase_if(record, [&](const Mark& mark) {
        return std::find(keycodes.begin(), keycodes.end(), mark.keycode) != keycodes.end();
    });
    if (record.size() != before)
        writeLocked(display, record);
}

} // namespace quillory
