#include "platform/XdgAutostartEntry.h"

#include "common/Logger.h"
#include "common/PrivateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillory {

namespace {

QByteArray programDesktopEntry() {
    QFile file(QStringLiteral(":/brand/quillory.desktop"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

XdgAutostartEntry::XdgAutostartEntry(QString configHome, QString executable,
                                     std::optional<QByteArray> desktopEntry)
    : configHome_(std::move(configHome))
    , executable_(std::move(executable))
    , desktopEntry_(desktopEntry ? *desktopEntry : programDesktopEntry()) {}

XdgAutostartEntry XdgAutostartEntry::forCurrentUser() {
    return XdgAutostartEntry(defaultConfigHome(), QCoreApplication::applicationFilePath());
}

QString XdgAutostartEntry::defaultConfigHome() {
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString XdgAutostartEntry::path() const {
    return configHome_ + QStringLiteral("/autostart/") + QString::fromLatin1(fileName);
}

QString XdgAutostartEntry::execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString text;
    if (needsQuotes) {
        text += QLatin1Char('"');
        for (QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                text += QLatin1Char('\\');
            text += c;
        }
        text += QLatin1Char('"');
    } else {
        text = argument;
    }
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The entry's own escaping of string values comes on top of the Exec quoting.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return text;
}

std::optional<QByteArray> XdgAutostartEntry::entryFor(const QByteArray& desktopEntry,
                                                      const QString& executable) {
    if (desktopEntry.isEmpty() || !QDir::isAbsolutePath(executable) ||
        executable.contains(QLatin1Char('\n')) || executable.contains(QLatin1Char('\r')))
        return std::nullopt;
    const QByteArray exec = "Exec=" + execArgument(executable).toUtf8();
    QList<QByteArray> lines = desktopEntry.split('\n');
    bool replaced = false;
    for (QByteArray& line : lines) {
        if (line.startsWith("Exec=")) {
            line = exec;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.insert(lines.size() - 1, exec);
        else
            lines.append(exec);
    }
    return lines.join('\n');
}

void XdgAutostartEntry::takeUpLeftovers() const {
    if (leftoversTakenUp_)
        return;
    leftoversTakenUp_ = true;
    // A write that the end of an earlier run cut short: one that holds the whole entry this
    // program writes was the entry the switch had asked for; anything else goes, and the start
    // brings the entry in line with the switch anyway.
    const std::optional<QByteArray> entry = entryFor(desktopEntry_, executable_);
    PrivateFile::takeUpLeftovers(path(), Logger::settings(), [&entry](const QByteArray& bytes) {
        return entry && bytes == *entry;
    });
}

bool XdgAutostartEntry::isEnabled() const {
    takeUpLeftovers();
    return QFileInfo::exists(path());
}

bool XdgAutostartEntry::setEnabled(bool enabled) {
    takeUpLeftovers();
    const QString file = path();
    if (!enabled) {
        if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
            return true;
        if (!QFile::remove(file)) {
            Logger::settings().error("自動起動エントリを削除できません: %s", file);
            return false;
        }
        Logger::settings().info("自動起動エントリを削除しました: %s", file);
        return true;
    }

    const auto entry = entryFor(desktopEntry_, executable_);
    if (!entry) {
        Logger::settings().error("自動起動エントリを作れません: 実行ファイル %s", executable_);
        return false;
    }
    if (QFileInfo::exists(file)) {
        // Read like every file of ours: a pipe, socket or device at the name (or a link to one)
        // is not waited on but set aside, and a new entry takes the name.
        QString failure;
        const std::optional<QByteArray> existing = PrivateFile::read(file, failure);
        if (existing && *existing == *entry)
            return true;
        if (!existing) {
            Logger::settings().error("自動起動エントリを読み込めません: %s (%s)", file, failure);
            PrivateFile::moveAside(file, Logger::settings());
        }
    }
    if (!QDir().mkpath(QFileInfo(file).path())) {
        Logger::settings().error("自動起動フォルダを作成できません: %s", QFileInfo(file).path());
        return false;
    }
    // Every write checked and the file replaced whole: a full disk leaves the previous entry (or
    // none), never an empty one reported as written.
    if (const auto failure = PrivateFile::replace(file, *entry)) {
        Logger::settings().error("自動起動エントリを書き込めません: %s (%s)", file, *failure);
        return false;
    }
    Logger::settings().info("自動起動エントリを書き込みました: %s", file);
    return true;
}

} // namespace quillory
