/*
 * Checks that the reported version is the build's project version, and that versionFrom keeps only
 * a stored string, turning a missing, empty or non-string value into 1.0.0.
 */
#include "common/AppInfo.h"

#include "AppVersion.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(AppInfo, VersionComesFromTheBuildWithAFallback) {
    EXPECT_EQ(AppInfo::version(), QUILLORY_PROJECT_VERSION);
    EXPECT_FALSE(AppInfo::version().isEmpty());

    // A byte array or one-item list holding 2.0 still falls back.
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(QStringLiteral("2.3.4")), "2.3.4"},
        {QVariant(), "1.0.0"},
        {QVariant(7), "1.0.0"},
        {QVariant(2.5), "1.0.0"},
        {QVariant(QStringList{"2.0"}), "1.0.0"},
        {QVariant(QByteArray("2.0")), "1.0.0"},
        {QVariant(QString()), "1.0.0"},
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(AppInfo::versionFrom(stored), expected) << stored.typeName();
}

} // namespace
} // namespace quillory
