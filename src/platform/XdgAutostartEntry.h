#pragma once

#include "platform/AutostartEntry.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillory {

// The freedesktop autostart entry: "quillory.desktop" in the "autostart" folder of the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config). It is the program's desktop entry with
// an Exec line that starts this very binary; it is written atomically and only when its text
// differs, so bringing it in line at every start costs a read. It is read like every file of
// ours: a pipe, socket or device at its name is never waited on, but moved aside
// ("quillory.desktop.unreadable-<time>", which no session starts) and logged.
class XdgAutostartEntry : public AutostartEntry {
public:
    static constexpr const char* fileName = "quillory.desktop";

    // The configuration folder, the binary and the desktop entry's text (the program's own entry
    // from the resources when not given).
    XdgAutostartEntry(QString configHome, QString executable,
                      std::optional<QByteArray> desktopEntry = std::nullopt);
    // The session's configuration folder and the running binary.
    static XdgAutostartEntry forCurrentUser();

    QString path() const;
    bool isEnabled() const override;
    bool setEnabled(bool enabled) override;

    // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
    static QString defaultConfigHome();
    // The desktop entry with its Exec line starting `executable`; none when the path cannot be
    // written in an Exec line (a line break, or not absolute).
    static std::optional<QByteArray> entryFor(const QByteArray& desktopEntry,
                                              const QString& executable);
    // One Exec argument, quoted and escaped as the desktop entry format asks.
    static QString execArgument(const QString& argument);

private:
    // Once, at the first look at the entry: what writes of it cut short by the end of an earlier
    // run left in the folder.
    void takeUpLeftovers() const;

    QString configHome_;
    QString executable_;
    QByteArray desktopEntry_;
    mutable bool leftoversTakenUp_ = false;
};

} // namespace quillory
