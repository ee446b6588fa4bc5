#include "platform/KeycodeLender.h"

#include "platform/X11EventConnection.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <limits>
#include <set>

namespace quillory {

namespace {

// How far ahead of the current character the plan is read: far enough for every turn of
// lending, cheap enough for every character that needs one.
constexpr std::size_t lookAhead = 4096;
constexpr std::size_t nowhere = std::numeric_limits<std::size_t>::max();

bool typable(const XkbKeymap& keymap, unsigned long sym, XkbKeymap::State state) {
    const auto stroke = keymap.strokeFor(sym, state);
    return stroke && (!stroke->shift || keymap.shiftKey(state));
}

} // namespace

void KeycodeLender::start(Display* display, int xkbOpcode) {
    xkbOpcode_ = xkbOpcode;
    receipts_.start(display);
    // What runs that are gone left lent on this display (killed, crashed) comes back first.
    BorrowedKeycodes::reclaim(display, connection_, [](const LentKeycodeMarks::Owner& owner) {
        return !LentKeycodeMarks::running(owner);
    });
}

void KeycodeLender::plan(std::vector<unsigned long> keysyms) {
    plan_ = std::move(keysyms);
    cursor_ = 0;
}

void KeycodeLender::advance(const std::vector<unsigned long>& keysyms) {
    if (keysyms.empty())
        return;
    // Usually right at the cursor; a character the caller skipped is passed over.
    const std::size_t end = std::min(plan_.size(), cursor_ + 64 + keysyms.size());
    const auto found = std::search(plan_.begin() + static_cast<std::ptrdiff_t>(cursor_),
                                   plan_.begin() + static_cast<std::ptrdiff_t>(end),
                                   keysyms.begin(), keysyms.end());
    if (found != plan_.begin() + static_cast<std::ptrdiff_t>(end))
        cursor_ = static_cast<std::size_t>(found - plan_.begin()) + keysyms.size();
}

std::vector<unsigned long> KeycodeLender::wanted(const XkbKeymap& keymap, XkbKeymap::State state,
                                                 const std::vector<unsigned long>& missing,
                                                 std::size_t limit) const {
    std::vector<unsigned long> result = missing;
    const auto lent = borrowed_.lent();
    std::set<unsigned long> lentSyms;
    for (const auto& [code, sym] : lent)
        lentSyms.insert(sym);
    const std::size_t end = std::min(plan_.size(), cursor_ + lookAhead);
    for (std::size_t i = cursor_; i < end && result.size() < limit; ++i) {
        const unsigned long sym = plan_[i];
        if (std::find(result.begin(), result.end(), sym) != result.end())
            continue;
        // A lent keycode gives it now; only a key of the layout makes it need none.
        const auto stroke = keymap.strokeFor(sym, state);
        const bool layoutGives =
            stroke && !lent.count(stroke->keycode) && (!stroke->shift || keymap.shiftKey(state));
        if (!layoutGives)
            result.push_back(sym);
    }
    return result;
}

std::optional<KeycodeLender::Result>
KeycodeLender::provide(Display* display, std::optional<XkbKeymap>& keymap,
                       const std::vector<unsigned long>& keysyms, XkbKeymap::State state,
                       bool& changed) {
    borrowed_.forgetChanged(display, *keymap);
    const auto lent = borrowed_.lent();
    std::erase_if(uses_, [&lent](const auto& use) { return !lent.count(use.first); });
    std::vector<unsigned long> missing;
    for (const unsigned long sym : keysyms)
        if (!typable(*keymap, sym, state) &&
            std::find(missing.begin(), missing.end(), sym) == missing.end())
            missing.push_back(sym);
    if (!keysyms.empty() && missing.empty())
        return std::nullopt;

    const auto now = Clock::now();
    const std::vector<unsigned> spare = keymap->spareKeycodes();
    const std::size_t capacity = spare.size() + lent.size();
    if (missing.size() > capacity)
        return Result::KeyUnavailable;
    const std::vector<unsigned long> want = wanted(*keymap, state, missing, capacity);
    const auto position = [&want](unsigned long sym) {
        const auto it = std::find(want.begin(), want.end(), sym);
        return it == want.end() ? nowhere : static_cast<std::size_t>(it - want.begin());
    };

    // Keycodes that may change now, those whose characters come back last (or never) first.
    std::vector<std::pair<std::size_t, unsigned>> victims;
    for (const auto& [code, sym] : lent)
        if (free(code, now, unansweredReuseDelay))
            victims.emplace_back(position(sym), code);
    std::sort(victims.begin(), victims.end(), std::greater<>());

    std::vector<BorrowedKeycodes::Assignment> assignments;
    std::size_t nextSpare = 0;
    std::size_t nextVictim = 0;
    for (const unsigned long sym : want) {
        if (std::any_of(lent.begin(), lent.end(), [sym](const auto& l) { return l.second == sym; }))
            continue;
        if (nextSpare < spare.size()) {
            assignments.emplace_back(spare[nextSpare++], sym);
        } else if (nextVictim < victims.size() && victims[nextVictim].first > position(sym)) {
            assignments.emplace_back(victims[nextVictim++].second, sym);
        } else {
            break;
        }
    }
    // `missing` leads `want`, and none of it is lent: each got a keycode, or some must wait.
    if (assignments.size() < missing.size()) {
        // Keycodes that come free once their windows have read their keys.
        askForReceipts(display);
        return waitFor(now);
    }
    if (assignments.empty())
        return std::nullopt;
    if (borrowed_.change(display, connection_, xkbOpcode_, assignments) !=
        BorrowedKeycodes::Outcome::Changed) {
        keymap = XkbKeymap::read(display);
        return keymap ? Result::KeyUnavailable : Result::SourceUnavailable;
    }
    for (const auto& [code, sym] : assignments)
        uses_.erase(code);
    changed = true;
    keymap = XkbKeymap::read(display);
    if (!keymap)
        return Result::SourceUnavailable;
    return std::nullopt;
}

void KeycodeLender::sent(const std::vector<unsigned>& keycodes, Target target) {
    const auto lent = borrowed_.lent();
    const bool throughLent = std::any_of(keycodes.begin(), keycodes.end(),
                                         [&lent](unsigned code) { return lent.count(code) > 0; });
    if (!throughLent)
        return;
    ++keys_;
    windows_[target].lastKey = keys_;
    const auto now = Clock::now();
    for (const unsigned code : keycodes)
        if (lent.count(code))
            uses_[code] = {target, keys_, now};
}

KeycodeLender::Result KeycodeLender::waitFor(Clock::time_point now) const {
    bool asked = false;
    bool answering = false;
    for (const auto& [code, use] : uses_) {
        if (free(code, now, unansweredReuseDelay))
            continue;
        const auto window = windows_.find(use.target);
        if (window == windows_.end() || !window->second.asked)
            continue; // freed by time
        asked = true;
        answering = answering || now - window->second.askedAt < answerPatience;
    }
    if (!asked)
        return Result::Busy;
    return answering ? Result::AwaitingRead : Result::NotRead;
}

bool KeycodeLender::free(unsigned code, Clock::time_point now,
                         Clock::duration unansweredDelay) const {
    const auto use = uses_.find(code);
    if (use == uses_.end())
        return true;
    const auto window = windows_.find(use->second.target);
    if (window == windows_.end() || window->second.readUpTo >= use->second.key)
        return true;
    if (use->second.target != KeySynthesizer::anywhere && window->second.answers)
        return false;
    return now - use->second.at >= unansweredDelay;
}

void KeycodeLender::askForReceipts(Display* display) {
    bool asked = false;
    for (auto& [target, window] : windows_) {
        if (window.readUpTo >= window.lastKey || window.asked || !window.answers)
            continue;
        if (target == KeySynthesizer::anywhere) {
            window.answers = false;
            continue;
        }
        window.askSerial = NextRequest(display);
        const auto token = receipts_.ask(display, target);
        if (!token) {
            window.answers = false;
            continue;
        }
        window.asked = token;
        window.askedAfter = window.lastKey;
        window.askedAt = Clock::now();
        asked = true;
    }
    if (!asked)
        return;
    // A window destroyed meanwhile cannot be asked, and will read nothing more.
    for (const auto& error : connection_.syncAndTakeErrors()) {
        if (error.requestCode != X_SendEvent)
            continue;
        for (auto& [target, window] : windows_)
            if (window.asked && window.askSerial == error.serial) {
                window.readUpTo = window.lastKey;
                window.asked.reset();
            }
    }
}

void KeycodeLender::handleEvent(const XEvent& event) {
    if (const auto token = receipts_.answerIn(event)) {
        for (auto& [target, window] : windows_)
            if (window.asked == token) {
                window.readUpTo = std::max(window.readUpTo, window.askedAfter);
                window.asked.reset();
            }
        return;
    }
    if (event.type == DestroyNotify) {
        const unsigned long destroyed = event.xdestroywindow.window;
        receipts_.forget(destroyed);
        const auto window = windows_.find(destroyed);
        if (window != windows_.end()) {
            window->second.readUpTo = window->second.lastKey;
            window->second.asked.reset();
        }
    }
}

KeycodeLender::Clock::time_point KeycodeLender::lastKeyAt() const {
    Clock::time_point at{};
    for (const auto& [code, use] : uses_)
        at = std::max(at, use.at);
    return at;
}

bool KeycodeLender::allFree(Clock::duration latest) const {
    const auto now = Clock::now();
    return std::all_of(uses_.begin(), uses_.end(), [&](const auto& use) {
        return free(use.first, now, latest) || now - use.second.at >= latest;
    });
}

void KeycodeLender::giveBackAll(Display* display) {
    borrowed_.giveBackAll(display, connection_, xkbOpcode_);
    uses_.clear();
    windows_.clear();
}

} // namespace quillory
