/*
 * Builds the user-facing text for each kind. Up to date shows the running version. An available
 * update shows the new and current versions, plus a download line when the address is valid. A
 * failure shows its reason.
 */
#include "update/UpdateCheckResult.h"

namespace quillory {

QString UpdateCheckResult::message() const {
    switch (kind) {
    case Kind::UpToDate:
        return QStringLiteral("Quillory は最新です（バージョン %1）").arg(currentVersion);
    case Kind::UpdateAvailable: {
        QString text = QStringLiteral("新しいバージョン %1 があります（現在のバージョン %2）")
                           .arg(newest ? newest->version : QString(), currentVersion);
        if (newest && newest->downloadUrl.isValid())
            text += QStringLiteral("\nダウンロード: %1").arg(newest->downloadUrl.toString());
        return text;
    }
    case Kind::Failed:
        return QStringLiteral("アップデートを確認できませんでした: %1").arg(error);
    }
    return {};
}

} // namespace quillory
