// One running program per user, handed over through a local socket.
#include "app/SingleInstance.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;

TEST(SingleInstanceTest, SecondStartHandsOverToTheRunningOne) {
    const QString name = test::TestEnvironment::makeFolder(QStringLiteral("instance")) +
                         QStringLiteral("/quillory.sock");
    SingleInstance running(name);
    ASSERT_TRUE(running.claim());
    QSignalSpy activations(&running, &SingleInstance::activationRequested);

    SingleInstance second(name);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, 5000));
    EXPECT_TRUE(QFile::exists(name)); // the running one still listens
}

TEST(SingleInstanceTest, SocketLeftByACrashedRunIsTakenOver) {
    const QString name = test::TestEnvironment::makeFolder(QStringLiteral("instance")) +
                         QStringLiteral("/quillory.sock");
    {
        QFile stale(name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // nobody answers on it
    }
    SingleInstance instance(name);
    EXPECT_TRUE(instance.claim());
    SingleInstance second(name);
    EXPECT_FALSE(second.claim());
}

TEST(SingleInstanceTest, DefaultNameLivesInThePrivateRuntimeFolder) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_FALSE(runtime.isEmpty()); // the test main provides one
    EXPECT_EQ(SingleInstance::defaultName(), runtime + QStringLiteral("/quillory.sock"));
}
