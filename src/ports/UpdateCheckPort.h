#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace quillory {

// Where the update manager stands, as the information page shows it.
struct UpdateCheckState {
    bool isChecking = false;
    bool canCheck = false;
    QString currentVersion;
    // The end of the last check that got an answer from the feed.
    std::optional<QDateTime> lastCheck;
    // Why the last check failed; empty when it did not.
    QString lastFailure;
    // Whether the build names an update feed at all; without one no check is ever possible.
    bool hasFeed = false;

    bool operator==(const UpdateCheckState&) const = default;
};

// The update manager as the information page reaches it. Main thread only.
class UpdateCheckPort : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual UpdateCheckState state() const = 0;
    virtual void checkForUpdates() = 0;

signals:
    // After every change of the state.
    void stateChanged();
};

} // namespace quillory
