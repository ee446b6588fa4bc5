#include "platform/BorrowedKeycodes.h"

#include "platform/X11EventConnection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace quillory {

namespace {

struct FreeMap {
    void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
};
using Map = std::unique_ptr<XkbDescRec, FreeMap>;
using Shape = LentKeycodeMarks::Shape;

// Everything of the keys, their actions and behaviours included: changing a key's type resizes
// its actions.
Map readMap(Display* display) {
    Map xkb(XkbGetMap(display, XkbAllMapComponentsMask, XkbUseCoreKbd));
    if (!xkb || !xkb->map || !xkb->server || !xkb->map->key_sym_map || !xkb->map->types)
        return nullptr;
    // Lending sets explicit components, which need their array.
    if (!xkb->server->c_explicit &&
        XkbAllocServerMap(xkb.get(), XkbExplicitComponentsMask, 0) != Success)
        return nullptr;
    return xkb;
}

bool inRange(XkbDescPtr xkb, unsigned code) {
    return code >= xkb->min_key_code && code <= xkb->max_key_code;
}

// Nothing but keysyms, and those not ours to read: no action, behaviour, explicit component or
// modifier of any kind.
bool plain(XkbDescPtr xkb, unsigned code) {
    const XkbServerMapRec& server = *xkb->server;
    return (!server.key_acts || server.key_acts[code] == 0) &&
           (!server.behaviors || server.behaviors[code].type == XkbKB_Default) &&
           (!xkb->map->modmap || xkb->map->modmap[code] == 0) &&
           (!server.vmodmap || server.vmodmap[code] == 0);
}

unsigned explicitOf(XkbDescPtr xkb, unsigned code) {
    return xkb->server->c_explicit ? xkb->server->c_explicit[code] : 0U;
}

bool spare(XkbDescPtr xkb, unsigned code) {
    if (!inRange(xkb, code) || !plain(xkb, code) || explicitOf(xkb, code) != 0)
        return false;
    const int count = XkbKeyNumSyms(xkb, code);
    const KeySym* syms = XkbKeySymsPtr(xkb, code);
    return std::all_of(syms, syms + count, [](KeySym sym) { return sym == NoSymbol; });
}

// As this program leaves a key it lends: one group of the alphabetic type, `sym` on both levels,
// that type explicit, nothing else.
bool lentAs(XkbDescPtr xkb, unsigned code, KeySym sym) {
    if (sym == NoSymbol || !inRange(xkb, code) || !plain(xkb, code) ||
        explicitOf(xkb, code) != XkbExplicitKeyType1Mask || XkbKeyNumGroups(xkb, code) != 1 ||
        XkbKeyKeyTypeIndex(xkb, code, 0) != XkbAlphabeticIndex || XkbKeyGroupsWidth(xkb, code) != 2)
        return false;
    const KeySym* syms = XkbKeySymsPtr(xkb, code);
    return syms[0] == sym && syms[1] == sym;
}

Shape shapeOf(XkbDescPtr xkb, unsigned code) {
    Shape shape;
    shape.groups = XkbKeyNumGroups(xkb, code);
    for (std::size_t g = 0; g < shape.types.size(); ++g)
        shape.types[g] = xkb->map->key_sym_map[code].kt_index[g];
    shape.groupInfo = xkb->map->key_sym_map[code].group_info;
    return shape;
}

class MapChange {
public:
    explicit MapChange(XkbDescPtr xkb)
        : xkb_(xkb) {}

    bool lend(unsigned code, KeySym sym) {
        int types[XkbNumKbdGroups] = {XkbAlphabeticIndex};
        if (XkbChangeTypesOfKey(xkb_, static_cast<int>(code), 1, XkbGroup1Mask, types, &changes_) !=
            Success)
            return false;
        KeySym* syms = XkbKeySymsPtr(xkb_, code);
        syms[0] = syms[1] = sym;
        // Explicit, so that no later core request gives it a type of the server's choosing.
        xkb_->server->c_explicit[code] = XkbExplicitKeyType1Mask;
        touch(code);
        return true;
    }

    bool restore(unsigned code, const Shape& shape) {
        const int groups = std::clamp(shape.groups, 0, XkbNumKbdGroups);
        int types[XkbNumKbdGroups] = {};
        for (int g = 0; g < XkbNumKbdGroups; ++g) {
            const int type = shape.types[static_cast<std::size_t>(g)];
            // The map may have fewer types than it had when the key was lent.
            types[g] = type < xkb_->map->num_types ? type : XkbOneLevelIndex;
        }
        const unsigned groupsMask = groups == 0 ? XkbGroup1Mask : (1U << groups) - 1;
        if (XkbChangeTypesOfKey(xkb_, static_cast<int>(code), groups, groupsMask, types,
                                &changes_) != Success)
            return false;
        // The types of groups it does not have, and what a group beyond them becomes.
        for (int g = 0; g < XkbNumKbdGroups; ++g)
            xkb_->map->key_sym_map[code].kt_index[g] = static_cast<unsigned char>(types[g]);
        xkb_->map->key_sym_map[code].group_info =
            static_cast<unsigned char>(XkbSetNumGroups(shape.groupInfo, groups));
        KeySym* syms = XkbKeySymsPtr(xkb_, code);
        std::fill(syms, syms + XkbKeyNumSyms(xkb_, code), NoSymbol);
        xkb_->server->c_explicit[code] = 0;
        touch(code);
        return true;
    }

    // Sends the keys' symbols, types and explicit components as the map now holds them, in one
    // request.
    bool send(Display* display) {
        if (!first_)
            return true;
        const auto count = static_cast<unsigned char>(*last_ - *first_ + 1);
        changes_.changed |= XkbKeySymsMask | XkbExplicitComponentsMask;
        changes_.first_key_sym = static_cast<KeyCode>(*first_);
        changes_.num_key_syms = count;
        changes_.first_key_explicit = static_cast<KeyCode>(*first_);
        changes_.num_key_explicit = count;
        return XkbChangeMap(display, xkb_, &changes_) == True;
    }

private:
    void touch(unsigned code) {
        first_ = first_ ? std::min(*first_, code) : code;
        last_ = last_ ? std::max(*last_, code) : code;
    }

    XkbDescPtr xkb_;
    XkbMapChangesRec changes_{};
    std::optional<unsigned> first_;
    std::optional<unsigned> last_;
};

bool sentWell(bool sent, X11EventConnection& connection, int xkbOpcode) {
    const auto errors = connection.syncAndTakeErrors();
    return sent && !connection.isLost() &&
           std::none_of(errors.begin(), errors.end(), [xkbOpcode](const auto& e) {
               return xkbOpcode == 0 || e.requestCode == xkbOpcode;
           });
}

} // namespace

BorrowedKeycodes::Outcome BorrowedKeycodes::change(Display* display, X11EventConnection& connection,
                                                   int xkbOpcode,
                                                   const std::vector<Assignment>& assignments) {
    if (assignments.empty())
        return Outcome::Changed;
    const Map xkb = readMap(display);
    if (!xkb)
        return Outcome::Refused;
    // A key someone else has changed since it was lent is theirs now: this run forgets it.
    std::vector<unsigned> taken;
    for (const auto& [code, loan] : lent_)
        if (!lentAs(xkb.get(), code, loan.keysym))
            taken.push_back(code);
    for (const unsigned code : taken)
        lent_.erase(code);
    LentKeycodeMarks::forget(display, taken);

    MapChange mapChange(xkb.get());
    std::vector<LentKeycodeMarks::Mark> marks;
    std::vector<unsigned> givenBack;
    std::map<unsigned, Loan> after = lent_;
    for (const auto& [code, sym] : assignments) {
        const auto loan = lent_.find(code);
        const bool ours = loan != lent_.end();
        if (sym == 0) {
            if (!ours)
                continue;
            if (!mapChange.restore(code, loan->second.before))
                continue; // left lent, and marked so for a later start
            after.erase(code);
            givenBack.push_back(code);
            continue;
        }
        if (!ours && !spare(xkb.get(), code))
            return Outcome::Refused;
        const Shape before = ours ? loan->second.before : shapeOf(xkb.get(), code);
        if (!mapChange.lend(code, sym))
            return Outcome::Refused;
        after[code] = {sym, before};
        marks.push_back(
            {LentKeycodeMarks::self(), code, sym, ours ? loan->second.keysym : 0UL, before});
    }
    // Marked before the change, so that no end of this run between the two leaves a key lent
    // without a mark.
    LentKeycodeMarks::write(display, marks);
    if (!sentWell(mapChange.send(display), connection, xkbOpcode)) {
        // Nothing changed: the marks of keys that were to be lent go again.
        std::vector<unsigned> fresh;
        for (const auto& mark : marks)
            if (!lent_.count(mark.keycode))
                fresh.push_back(mark.keycode);
        LentKeycodeMarks::forget(display, fresh);
        connection.syncAndTakeErrors();
        return Outcome::Refused;
    }
    LentKeycodeMarks::forget(display, givenBack);
    connection.syncAndTakeErrors();
    lent_ = std::move(after);
    return Outcome::Changed;
}

void BorrowedKeycodes::forgetChanged(Display* display, const XkbKeymap& keymap) {
    std::vector<unsigned> changed;
    for (const auto& [code, loan] : lent_) {
        const bool inMap =
            code >= keymap.minKeycode && code - keymap.minKeycode < keymap.keys.size();
        const XkbKeymap::Key* key = inMap ? &keymap.keys[code - keymap.minKeycode] : nullptr;
        if (!key || key->typeOfGroup.size() != 1 || key->syms.size() != 2 ||
            key->syms[0] != loan.keysym || key->syms[1] != loan.keysym)
            changed.push_back(code);
    }
    for (const unsigned code : changed)
        lent_.erase(code);
    LentKeycodeMarks::forget(display, changed);
}

void BorrowedKeycodes::giveBackAll(Display* display, X11EventConnection& connection,
                                   int xkbOpcode) {
    std::vector<Assignment> assignments;
    for (const auto& [code, loan] : lent_)
        assignments.emplace_back(code, 0UL);
    change(display, connection, xkbOpcode, assignments);
    // A key that could not be changed stays marked for a later start; this run is done with it.
    lent_.clear();
}

std::map<unsigned, unsigned long> BorrowedKeycodes::lent() const {
    std::map<unsigned, unsigned long> result;
    for (const auto& [code, loan] : lent_)
        result.emplace(code, loan.keysym);
    return result;
}

void BorrowedKeycodes::reclaim(Display* display, X11EventConnection& connection,
                               const std::function<bool(const LentKeycodeMarks::Owner&)>& gone) {
    std::vector<LentKeycodeMarks::Mark> marks = LentKeycodeMarks::read(display);
    std::erase_if(marks, [&](const auto& mark) { return !gone(mark.owner); });
    if (marks.empty())
        return;
    const Map xkb = readMap(display);
    if (!xkb)
        return;
    MapChange mapChange(xkb.get());
    std::vector<unsigned> done;
    for (const auto& mark : marks) {
        // A key someone else changed since is theirs; only its mark goes.
        if (lentAs(xkb.get(), mark.keycode, mark.keysym) ||
            lentAs(xkb.get(), mark.keycode, mark.previousKeysym))
            if (!mapChange.restore(mark.keycode, mark.before))
                continue;
        done.push_back(mark.keycode);
    }
    if (sentWell(mapChange.send(display), connection, 0))
        LentKeycodeMarks::forget(display, done);
    connection.syncAndTakeErrors();
}

} // namespace quillory
