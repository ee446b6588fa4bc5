// The custom-instruction page's view model over the real manager and the fake language-model
// server: the status, the model list and its first selection, the editor's seeding and change
// tracking, saving with the 2000-character cut, a failed write, refresh, and late answers; the
// language-model box's list over the same manager.
#include "views/CustomInstructionsPageViewModel.h"
#include "views/LanguageModelList.h"

#include "PageFixture.h"

#include <QSignalSpy>

using namespace quillory;
using quillory::test::PageFixture;
using Status = CustomInstructionsPageViewModel::StatusKind;

namespace {

class CustomInstructionsPageViewModelTest : public PageFixture {
protected:
    std::unique_ptr<CustomInstructionsPageViewModel> openPage() {
        auto page = std::make_unique<CustomInstructionsPageViewModel>();
        page->setServices(services.get());
        return page;
    }
    QStringList modelNames(const CustomInstructionsPageViewModel& page) const {
        QStringList names;
        for (const QVariant& m : page.availableModels())
            names << m.toMap()[QStringLiteral("name")].toString();
        return names;
    }
};

const QString kFamily = QStringLiteral("👨‍👩‍👧‍👦");

TEST_F(CustomInstructionsPageViewModelTest, FollowsTheServerStatusFromUnknownToConnectedOrGone) {
    serve({"a", "b", "c"});
    setHold(true);
    create();
    auto page = openPage();
    EXPECT_EQ(page->statusKind(), Status::Unknown);
    EXPECT_EQ(page->statusText(), QStringLiteral("確認中..."));
    EXPECT_FALSE(page->isConnected());

    scheduler.runPending();
    EXPECT_EQ(page->statusKind(), Status::Checking);
    EXPECT_EQ(page->statusText(), QStringLiteral("接続を確認中..."));
    EXPECT_FALSE(page->isConnected());

    releaseAfter(1);
    ASSERT_TRUE(checked());
    EXPECT_EQ(page->statusKind(), Status::Connected);
    EXPECT_EQ(page->statusText(), QStringLiteral("接続済み（3個のモデル）"));
    EXPECT_TRUE(page->isConnected());

    // A refresh passes through `checking`, then the server is found gone and the list empties.
    goDown();
    page->refresh();
    EXPECT_EQ(page->statusKind(), Status::Checking);
    ASSERT_TRUE(checked());
    EXPECT_EQ(page->statusKind(), Status::Disconnected);
    EXPECT_EQ(page->statusText(), QStringLiteral("未検出"));
    EXPECT_TRUE(page->availableModels().isEmpty());

    // Connected without models is still connected.
    serve({});
    page->refresh();
    ASSERT_TRUE(checked());
    EXPECT_EQ(page->statusText(), QStringLiteral("接続済み（0個のモデル）"));
    EXPECT_TRUE(page->isConnected());
}

TEST_F(CustomInstructionsPageViewModelTest, ListsModelsByNameAndSelectsOneWhenTheStoredIsMissing) {
    struct Case {
        const char* label;
        QStringList served;
        QStringList listed;
        QString selected;
    };
    const Case cases[] = {
        {"stored model installed",
         {"phi3:mini", "gemma2:2b", "llama3.2:3b"},
         {"gemma2:2b", "llama3.2:3b", "phi3:mini"},
         "gemma2:2b"},
        {"stored model missing: the first by name",
         {"phi3:mini", "llama3.2:3b"},
         {"llama3.2:3b", "phi3:mini"},
         "llama3.2:3b"},
        {"no models: the stored name stays", {}, {}, "gemma2:2b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(folder + QStringLiteral("/custom_instructions.json"));
        serve(c.served);
        start();
        auto page = openPage();
        EXPECT_EQ(modelNames(*page), c.listed);
        EXPECT_EQ(page->selectedModel(), c.selected);
    }

    // A pick from the box is stored at once and the server is asked to load it.
    serve({"gemma2:2b", "phi3:mini"});
    start();
    auto page = openPage();
    QSignalSpy changed(page.get(), &CustomInstructionsPageViewModel::instructionsChanged);
    page->selectModel(QStringLiteral("phi3:mini"));
    EXPECT_EQ(page->selectedModel(), QStringLiteral("phi3:mini"));
    EXPECT_EQ(manager->instructions().selectedModel, QStringLiteral("phi3:mini"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(CustomInstructionsPageViewModelTest, SeedsTheEditorAndTracksChanges) {
    writeStored(QStringLiteral("あ"));
    start();
    auto page = openPage();
    EXPECT_EQ(page->instructionsText(), QStringLiteral("あ"));
    EXPECT_EQ(page->counterText(), QStringLiteral("1/2000"));
    EXPECT_FALSE(page->hasChanges());
    EXPECT_FALSE(page->canSave());
    EXPECT_DOUBLE_EQ(page->saveButtonOpacity(), 0.6);

    page->setInstructionsText(QStringLiteral("あい"));
    EXPECT_TRUE(page->hasChanges());
    EXPECT_TRUE(page->canSave());
    EXPECT_DOUBLE_EQ(page->saveButtonOpacity(), 1.0);
    page->setInstructionsText(QStringLiteral("あ"));
    EXPECT_FALSE(page->hasChanges());

    // The switch stores the record again without touching unsaved text.
    page->setInstructionsText(QStringLiteral("未保存"));
    page->setEnabled(false);
    EXPECT_FALSE(manager->instructions().enabled);
    EXPECT_FALSE(page->isEnabled());
    EXPECT_EQ(page->instructionsText(), QStringLiteral("未保存"));
    EXPECT_TRUE(page->hasChanges());

    // Another change of the stored text replaces the editor's.
    ASSERT_TRUE(manager->updateInstructions(QStringLiteral("外から")));
    EXPECT_EQ(page->instructionsText(), QStringLiteral("外から"));
    EXPECT_FALSE(page->hasChanges());

    // A blank counts and an empty text counts nothing.
    page->setInstructionsText(QStringLiteral(" "));
    EXPECT_EQ(page->counterText(), QStringLiteral("1/2000"));
    page->setInstructionsText(QString());
    EXPECT_EQ(page->counterText(), QStringLiteral("0/2000"));
    page->setInstructionsText(kFamily);
    EXPECT_EQ(page->characterCount(), 1);

    // A new page starts from the stored text: unsaved text is gone.
    page = openPage();
    EXPECT_EQ(page->instructionsText(), QStringLiteral("外から"));
}

TEST_F(CustomInstructionsPageViewModelTest, SavingCutsTo2000CharactersAndShowsWhatWasStored) {
    start();
    auto page = openPage();
    const QString exact = QStringLiteral("あ").repeated(1999) + kFamily;
    page->setInstructionsText(exact);
    EXPECT_EQ(page->characterCount(), 2000);
    EXPECT_FALSE(page->isOverLimit());

    page->setInstructionsText(exact + QStringLiteral("い"));
    EXPECT_EQ(page->counterText(), QStringLiteral("2001/2000"));
    EXPECT_TRUE(page->isOverLimit());
    page->save();
    EXPECT_EQ(manager->instructions().instructions, exact);
    EXPECT_EQ(storedOnDisk(), exact);
    EXPECT_EQ(page->instructionsText(), exact);
    EXPECT_EQ(page->counterText(), QStringLiteral("2000/2000"));
    EXPECT_FALSE(page->hasChanges());
    EXPECT_FALSE(page->canSave());
    EXPECT_TRUE(page->saveError().isEmpty());

    // Over the limit again with the same first 2000: the stored text does not change, and the
    // editor still shows what is stored.
    page->setInstructionsText(exact + QStringLiteral("う"));
    page->save();
    EXPECT_EQ(page->instructionsText(), exact);
    EXPECT_FALSE(page->hasChanges());

    // An empty text is stored as it is.
    page->setInstructionsText(QString());
    page->save();
    EXPECT_EQ(manager->instructions().instructions, QString());
    EXPECT_EQ(storedOnDisk(), QString());
}

TEST_F(CustomInstructionsPageViewModelTest, AFailedWriteKeepsTheTextAndSaysSo) {
    writeStored(QStringLiteral("前の指示"));
    start();
    auto page = openPage();
    page->setInstructionsText(QStringLiteral("新しい指示"));
    PrivateFile::setDeviceFactoryForTesting(
        [](const QString& path) { return std::make_unique<test::FailingSaveDevice>(path); });
    page->save();
    EXPECT_EQ(page->saveError(),
              QStringLiteral("保存できませんでした。入力した指示はまだ保存されていません"));
    EXPECT_EQ(page->instructionsText(), QStringLiteral("新しい指示"));
    EXPECT_TRUE(page->hasChanges());
    EXPECT_TRUE(page->canSave());
    EXPECT_EQ(manager->instructions().instructions, QStringLiteral("前の指示"));
    EXPECT_EQ(storedOnDisk(), QStringLiteral("前の指示"));

    // Editing removes the message; a later save that works stores the text.
    page->setInstructionsText(QStringLiteral("新しい指示。"));
    EXPECT_TRUE(page->saveError().isEmpty());
    page->save();
    EXPECT_FALSE(page->saveError().isEmpty());
    PrivateFile::setDeviceFactoryForTesting({});
    page->save();
    EXPECT_TRUE(page->saveError().isEmpty());
    EXPECT_FALSE(page->hasChanges());
    EXPECT_EQ(storedOnDisk(), QStringLiteral("新しい指示。"));
}

TEST_F(CustomInstructionsPageViewModelTest, SaveNeedsTheServerAndNoRunningRewrite) {
    start();
    auto page = openPage();
    page->setInstructionsText(QStringLiteral("丁寧に"));
    ASSERT_TRUE(page->canSave());

    // A rewrite for a dictation disables saving without dimming the button.
    port->showProcessing(true);
    EXPECT_TRUE(page->isProcessing());
    EXPECT_FALSE(page->canSave());
    EXPECT_DOUBLE_EQ(page->saveButtonOpacity(), 1.0);
    port->showProcessing(false);
    EXPECT_TRUE(page->canSave());

    // The server found gone: the text stays, saving waits for a later check.
    goDown();
    page->refresh();
    ASSERT_TRUE(checked());
    EXPECT_EQ(page->instructionsText(), QStringLiteral("丁寧に"));
    EXPECT_TRUE(page->hasChanges());
    EXPECT_FALSE(page->canSave());
    EXPECT_DOUBLE_EQ(page->saveButtonOpacity(), 0.6);
}

TEST_F(CustomInstructionsPageViewModelTest,
       ARefreshAnsweredAfterThePageClosedOnlyReachesTheManager) {
    serve({"gemma2:2b"});
    start();
    auto page = openPage();
    setHold(true);
    serve({"gemma2:2b", "phi3:mini"});
    const int before = requestCount();
    page->refresh();
    page.reset();
    releaseAfter(before + 1);
    ASSERT_TRUE(scheduler.runUntil([&] { return manager->availableModels().size() == 2; }));
    EXPECT_EQ(manager->connectionStatus(), OllamaConnectionStatus::connected(2));
}

TEST_F(CustomInstructionsPageViewModelTest, WithoutThePortsThePageStaysEmpty) {
    SettingsPageServices bare(settingsManager);
    CustomInstructionsPageViewModel page;
    page.setServices(&bare);
    page.setInstructionsText(QStringLiteral("x"));
    page.save();
    page.refresh();
    EXPECT_EQ(page.statusKind(), Status::Unknown);
    EXPECT_TRUE(page.saveError().isEmpty());
}

// The list the language-model box shows is the manager's, the one the rewrite chooses from; a
// refresh from a server that is gone empties it.
TEST_F(CustomInstructionsPageViewModelTest, TheLanguageModelListFollowsTheManagersModels) {
    start();
    LanguageModelList list(*manager);
    ASSERT_EQ(list.models().size(), 1);
    EXPECT_EQ(list.models()[0].toMap()[QStringLiteral("name")].toString(),
              QStringLiteral("gemma2:2b"));

    goDown();
    QSignalSpy refreshed(&list, &LanguageModelList::refreshed);
    QSignalSpy changed(&list, &LanguageModelList::modelsChanged);
    list.refresh();
    ASSERT_TRUE(scheduler.runUntil([&] { return refreshed.count() == 1; }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(list.models().isEmpty());
}

} // namespace
