// The bridges that let the settings pages reach the real managers: the installed language models.
#include "app/LanguageModelListBridge.h"
#include "managers/CustomInstructionsManager.h"
#include "managers/OllamaClient.h"
#include "support/TestEnvironment.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quillory;

TEST(LanguageModelListBridge, HandsOnTheManagersListAndRefreshesIt) {
    // Nothing listens on the discard port: the refresh fails at once and empties the list.
    OllamaClient client(QStringLiteral("http://127.0.0.1:9"));
    CustomInstructionsManager manager(test::TestEnvironment::makeFolder(QStringLiteral("models")),
                                      client);
    LanguageModelListBridge bridge(manager);
    QList<QList<OllamaModel>> lists;
    auto subscription =
        bridge.subscribeModels([&](const QList<OllamaModel>& models) { lists << models; });
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(lists[0].isEmpty());
    manager.availableModels() = QList<OllamaModel>{{QStringLiteral("gemma2:2b"), 1, std::nullopt}};
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists[1][0].name, QStringLiteral("gemma2:2b"));

    bool done = false;
    bridge.refreshModels([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_TRUE(lists.last().isEmpty());
}
