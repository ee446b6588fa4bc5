#pragma once

#include <QString>

namespace quillory {

// What the pill shows: the vocabulary between the application core and the pill.
class FloatingPillState {
public:
    enum class Kind { Loading, Blocked, Idle, Recording, Processing };

    FloatingPillState() = default;
    static FloatingPillState loading(double progress, const QString& status);
    static FloatingPillState blocked(const QString& reason);
    static FloatingPillState idle() { return FloatingPillState(Kind::Idle); }
    static FloatingPillState recording() { return FloatingPillState(Kind::Recording); }
    static FloatingPillState processing() { return FloatingPillState(Kind::Processing); }

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }
    // The payloads; zero or empty for the other cases.
    double progress() const { return progress_; }
    const QString& status() const { return status_; }
    const QString& reason() const { return reason_; }

    // The case name: "loading", "blocked", "idle", "recording", "processing".
    QString name() const;
    // As log lines write it: the case name, with the payload for loading and blocked, e.g.
    // loading(progress: 0.5, status: "モデルを読み込み中...").
    QString description() const;

    // Same case with equal payloads.
    bool operator==(const FloatingPillState& other) const;

private:
    explicit FloatingPillState(Kind kind)
        : kind_(kind) {}

    Kind kind_ = Kind::Idle;
    double progress_ = 0;
    QString status_;
    QString reason_;
};

} // namespace quillory
