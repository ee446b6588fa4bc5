#include "platform/SystemMute.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/PrivateFile.h"
#include "platform/OutputMuteControl.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace quillory {

namespace {

std::mutex controlMutex;
std::shared_ptr<OutputMuteControl> controlOverride;

std::shared_ptr<OutputMuteControl> muteControl() {
    std::lock_guard lock(controlMutex);
    if (controlOverride)
        return controlOverride;
    return OutputMuteControl::makeSystem();
}

} // namespace

namespace {

// The record of a mute we made: the sink's name in "muted-output" of the runtime folder. It
// outlives a crash, so the next start can undo the mute (after a restart the output only looks
// muted by the user).
QString muteRecordPath() {
    const QString folder = AppPaths::runtimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/muted-output");
}

std::optional<QString> readMuteRecord() {
    const QString path = muteRecordPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    // Without waiting on a pipe at the name, as every file of ours is read.
    QString failure;
    const std::optional<QByteArray> bytes = PrivateFile::read(path, failure);
    if (!bytes) {
        Logger::recording().error(QStringLiteral("ミュートの記録を読み込めません: %s (%s)"), path,
                                  failure);
        return std::nullopt;
    }
    const QString sink = QString::fromUtf8(bytes->left(4096)).trimmed();
    if (sink.isEmpty())
        return std::nullopt;
    return sink;
}

void writeMuteRecord(const QString& sink) {
    const QString path = muteRecordPath();
    if (path.isEmpty())
        return;
    if (const auto failure = PrivateFile::replace(path, sink.toUtf8() + '\n'))
        Logger::recording().error(QStringLiteral("ミュートの記録を保存できません: %s"), *failure);
}

void removeMuteRecord() {
    const QString path = muteRecordPath();
    if (!path.isEmpty())
        QFile::remove(path);
}

void logSetResult(const OutputMuteControl::SetResult& result, bool muted) {
    using Status = OutputMuteControl::SetResult::Status;
    switch (result.status) {
    case Status::Unreachable:
        Logger::recording().error(QStringLiteral("システムミュートの設定に失敗: %s"),
                                  result.errorDescription.isEmpty()
                                      ? QStringLiteral("サウンドサーバーに接続できません")
                                      : result.errorDescription);
        return;
    case Status::Failed:
        Logger::recording().error(QStringLiteral("システムミュートの設定に失敗: %s"),
                                  result.errorDescription);
        return;
    case Status::Done:
        Logger::recording().debug(QStringLiteral("システムを%sしました"),
                                  muted ? QStringLiteral("ミュート")
                                        : QStringLiteral("ミュート解除"));
        return;
    }
}

} // namespace

bool SystemMute::isSystemMuted() {
    return muteControl()->isMuted().value_or(true);
}

void SystemMute::setSystemMuted(bool muted) {
    using Status = OutputMuteControl::SetResult::Status;
    const auto control = muteControl();
    if (muted) {
        // Recorded before muting: a crash right after the mute still leaves the record.
        const std::optional<QString> sink = control->defaultSinkName();
        if (sink)
            writeMuteRecord(*sink);
        const auto result = sink ? control->setSinkMuted(*sink, true) : control->setMuted(true);
        if (result.status != Status::Done)
            removeMuteRecord();
        logSetResult(result, true);
        return;
    }
    // The sink we muted, even when another output became the default meanwhile.
    const std::optional<QString> recorded = readMuteRecord();
    const auto result =
        recorded ? control->setSinkMuted(*recorded, false) : control->setMuted(false);
    if (result.status == Status::Done)
        removeMuteRecord();
    logSetResult(result, false);
}

void SystemMute::restoreMuteLeftBehind() {
    using Status = OutputMuteControl::SetResult::Status;
    // A record that a kill cut short before its rename was written before a mute that then never
    // came: it names nothing to undo, so none is ever taken.
    if (const QString path = muteRecordPath(); !path.isEmpty())
        PrivateFile::takeUpLeftovers(path, Logger::recording(), nullptr);
    const std::optional<QString> sink = readMuteRecord();
    if (!sink) {
        removeMuteRecord(); // an empty or unreadable record names nothing to undo
        return;
    }
    const auto result = muteControl()->setSinkMuted(*sink, false);
    // A server that does not answer yet keeps the record for the next start; a sink that is
    // gone has nothing left to undo.
    if (result.status == Status::Unreachable) {
        Logger::recording().error(
            QStringLiteral("前回の終了時に残ったミュートを解除できません: %s"), *sink);
        return;
    }
    removeMuteRecord();
    if (result.status == Status::Done)
        Logger::recording().info(QStringLiteral("前回の終了時に残ったミュートを解除しました: %s"),
                                 *sink);
    else
        Logger::recording().error(
            QStringLiteral("前回の終了時に残ったミュートを解除できません: %s (%s)"), *sink,
            result.errorDescription);
}

void SystemMute::setOutputMuteControl(std::shared_ptr<OutputMuteControl> control) {
    std::lock_guard lock(controlMutex);
    controlOverride = std::move(control);
}

} // namespace quillory
