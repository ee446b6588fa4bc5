/*
 * Guards three strings with one mutex, each accessor locking for its single read or write.
 * startRewrite sets the base and the restore text, and endRewrite empties both, keeping the record
 * only when asked.
 */
#include "managers/TypedTextRecord.h"

namespace quillory {

QString TypedTextRecord::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

void TypedTextRecord::setRecord(QString text) {
    std::lock_guard lock(mutex_);
    record_ = std::move(text);
}

QString TypedTextRecord::base() const {
    std::lock_guard lock(mutex_);
    return base_;
}

QString TypedTextRecord::rewriteRestore() const {
    std::lock_guard lock(mutex_);
    return rewriteRestore_;
}

void TypedTextRecord::startRewrite(const QString& baseText, bool baseStands) {
    std::lock_guard lock(mutex_);
    base_ = baseText;
    rewriteRestore_ = baseStands ? baseText : record_;
}

void TypedTextRecord::endRewrite(bool keepRecord) {
    std::lock_guard lock(mutex_);
    if (!keepRecord)
        record_.clear();
    base_.clear();
    rewriteRestore_.clear();
}

void TypedTextRecord::clear() {
    // Ends any rewrite and drops the record as well.
    endRewrite(false);
}

} // namespace quillory
