#pragma once

#include <QString>

#include <mutex>

namespace quillory {

// What streaming input has typed at the insertion point, the base text of a rewrite, and what a
// cancelled rewrite brings the field back to. Written on the text input worker only, in the order
// the operations were called; the lock is for readers on the main thread.
class TypedTextRecord {
public:
    QString record() const;
    void setRecord(QString text);
    QString base() const;
    QString rewriteRestore() const;

    // A rewrite of `baseText` begins. What a cancel restores: the base text when inline
    // streaming had put it in the field (`baseStands`), otherwise what stands there now
    // (nothing of ours, or text typed before).
    void startRewrite(const QString& baseText, bool baseStands);
    // The rewrite is over; `keepRecord` keeps the record of what stands in the field.
    void endRewrite(bool keepRecord);
    void clear();

private:
    mutable std::mutex mutex_;
    QString record_;
    QString base_;
    QString rewriteRestore_;
};

} // namespace quillory
