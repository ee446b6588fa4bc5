/*
 * Builds the pill's state values and turns them into case names and log descriptions. Equality
 * compares only the payload that belongs to each case.
 */
#include "views/FloatingPillState.h"

#include <QLocale>

#include <cmath>

namespace quillory {

FloatingPillState FloatingPillState::loading(double progress, const QString& status) {
    FloatingPillState state(Kind::Loading);
    state.progress_ = progress;
    state.status_ = status;
    return state;
}

FloatingPillState FloatingPillState::blocked(const QString& reason) {
    FloatingPillState state(Kind::Blocked);
    state.reason_ = reason;
    return state;
}

QString FloatingPillState::name() const {
    switch (kind_) {
    case Kind::Loading:
        return QStringLiteral("loading");
    case Kind::Blocked:
        return QStringLiteral("blocked");
    case Kind::Idle:
        return QStringLiteral("idle");
    case Kind::Recording:
        return QStringLiteral("recording");
    case Kind::Processing:
        return QStringLiteral("processing");
    }
    // Reached only for a Kind value outside the enumerators, which gets an empty name.
    return {};
}

namespace {
// The shortest text that reads back as the same number, with ".0" on whole numbers.
QString numberText(double value) {
    // For example, 0.5 stays "0.5" and 1 becomes "1" and then "1.0"; exponent forms such as
    // "1e+20" and non-finite values are left as they are.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}
} // namespace

QString FloatingPillState::description() const {
    switch (kind_) {
    case Kind::Loading:
        // Progress goes through numberText so whole values read as decimals, e.g. 1 prints as
        // "progress: 1.0"; the status is quoted but not escaped.
        return QStringLiteral("loading(progress: %1, status: \"%2\")")
            .arg(numberText(progress_), status_);
    case Kind::Blocked:
        return QStringLiteral("blocked(reason: \"%1\")").arg(reason_);
    default:
        return name();
    }
}

bool FloatingPillState::operator==(const FloatingPillState& other) const {
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Kind::Loading:
        // Only the fields that the case uses are compared; for idle, recording and processing, the
        // kind alone decides.
        return progress_ == other.progress_ && status_ == other.status_;
    case Kind::Blocked:
        return reason_ == other.reason_;
    default:
        return true;
    }
}

} // namespace quillory
