#pragma once

#include <QString>

namespace quillory {

// The system clipboard that Control+V pastes from. Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Drops the current contents, then offers `text` as the only plain-text content. False when
    // the clipboard does not hold the text afterwards.
    virtual bool setString(const QString& text) = 0;
};

} // namespace quillory
