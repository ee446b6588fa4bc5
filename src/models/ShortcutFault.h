#pragma once

namespace quillory {

// Why a shortcut that is set does not fire. The desktop refused its combination: another program
// holds it, or no key of the current keyboard layout carries its key. Or the program's own rules
// turn it down as stored (ShortcutRules::storedProblem): a combination kept from an earlier version
// or written by hand that a capture would refuse.
enum class ShortcutFault { None, HeldByAnotherProgram, KeyNotInLayout, RefusedByRules };

} // namespace quillory
