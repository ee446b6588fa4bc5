#pragma once

#include <QString>

namespace quillory {

// What the recording coordinator uses of the user's replacement rules. Main thread only.
class ReplacementRulesPort {
public:
    virtual ~ReplacementRulesPort() = default;

    // The text with every enabled rule applied.
    virtual QString applyReplacements(const QString& text) const = 0;
};

} // namespace quillory
