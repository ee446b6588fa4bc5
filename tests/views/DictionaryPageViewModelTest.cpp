// The dictionary page's view model over the real dictionary in a temporary folder: the add row
// and its messages, the limits, the empty state, deleting, and a write the disk refuses.
#include "views/DictionaryPageViewModel.h"
#include "managers/DictionaryManager.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

#include "PageStoreSupport.h"

#include <QSignalSpy>

#include <memory>

using namespace quillory;

namespace {

// Each test works on its own temporary folder. SetUp opens it empty, and open() can be called
// again to reload from disk.
class DictionaryPage : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    // A new manager and model on the folder, as after a restart.
    void open() {
        // The model is released before the manager it is attached to is replaced.
        model.reset();
        manager = std::make_unique<DictionaryManager>(folder);
        model = std::make_unique<DictionaryPageViewModel>();
        model->attach(manager.get());
    }
    // Writes a version-1 file holding count entries with fresh ids and one fixed creation time,
    // then reopens so the manager loads them.
    void openWithWords(int count) {
        QJsonArray entries;
        for (int i = 0; i < count; ++i)
            entries.append(QJsonObject{{"id", test::storedId(QUuid::createUuid())},
                                       {"word", QStringLiteral("word%1").arg(i)},
                                       {"createdAt", "2025-01-15T03:04:05Z"}});
        test::writeJsonFile(filePath(), QJsonObject{{"version", 1}, {"entries", entries}});
        open();
    }
    QString filePath() const { return folder + QStringLiteral("/dictionary.json"); }
    // Reads the words in file order, so the assertions check the stored order as well as the
    // content.
    QStringList storedWords() const {
        QStringList words;
        for (const auto& value :
             test::readJsonFile(filePath())[QStringLiteral("entries")].toArray())
            words.append(value.toObject()[QStringLiteral("word")].toString());
        return words;
    }
    // Goes through setNewWord, the path the field uses; each call counts as an edit, and an edit
    // withdraws any message.
    void type(const QString& text) { model->setNewWord(text); }

    test::VirtualScheduler scheduler;
    test::LogCapture logs;
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("dictionary-page"));
    std::unique_ptr<DictionaryManager> manager;
    // Declared after manager, so it is destroyed before the manager it is attached to.
    std::unique_ptr<DictionaryPageViewModel> model;
};

TEST_F(DictionaryPage, StartsEmptyWithTheRowClosed) {
    EXPECT_TRUE(model->showsEmptyState());
    // The counter shows the 800-word limit, and with no text nothing can be added.
    EXPECT_EQ(model->counterText(), QStringLiteral("0/800 単語"));
    EXPECT_FALSE(model->isAddingWord());
    EXPECT_TRUE(model->canOpenInput());
    EXPECT_FALSE(model->canAdd());

    // Each openInput emits focusRequested once, including when the row is already open.
    QSignalSpy focus(model.get(), &DictionaryPageViewModel::focusRequested);
    model->openInput();
    EXPECT_TRUE(model->isAddingWord());
    EXPECT_TRUE(model->isInputFocused());
    EXPECT_FALSE(model->showsEmptyState());
    EXPECT_EQ(focus.count(), 1);

    // Opening again only puts the focus back; text and message stay.
    // Return in the empty field asks anyway, although the row's button is off.
    model->addWord();
    EXPECT_EQ(model->validationError(), QStringLiteral("単語を入力してください"));
    // Focus is dropped by hand so that the second openInput visibly restores it.
    model->setInputFocused(false);
    model->openInput();
    EXPECT_TRUE(model->isInputFocused());
    EXPECT_EQ(model->validationError(), QStringLiteral("単語を入力してください"));
    EXPECT_EQ(focus.count(), 2);
}

TEST_F(DictionaryPage, AddingStoresTheTrimmedWordAndKeepsTheRowReady) {
    model->openInput();
    // Blanks and newlines around the word are dropped: the text is stored as "Kubernetes".
    type(QStringLiteral("  Kubernetes \n"));
    EXPECT_TRUE(model->canAdd());
    // Focus is false before the add and true after it, because a successful add leaves the row
    // ready for the next word.
    model->setInputFocused(false);
    model->addWord();

    EXPECT_EQ(model->newWord(), QString());
    EXPECT_EQ(model->validationError(), QString());
    EXPECT_TRUE(model->isAddingWord());
    EXPECT_TRUE(model->isInputFocused());
    EXPECT_EQ(model->counterText(), QStringLiteral("1/800 単語"));
    EXPECT_EQ(storedWords(), QStringList{QStringLiteral("Kubernetes")});

    type(QStringLiteral("Ollama"));
    model->addWord();
    // Newest first, in the page and in the file.
    ASSERT_EQ(model->entries().size(), 2);
    EXPECT_EQ(model->entries()[0].toMap()[QStringLiteral("word")], QStringLiteral("Ollama"));
    EXPECT_EQ(storedWords(), (QStringList{QStringLiteral("Ollama"), QStringLiteral("Kubernetes")}));
}

TEST_F(DictionaryPage, RefusedWordsShowTheMessageAndKeepTheText) {
    model->openInput();
    type(QStringLiteral("Quillory"));
    model->addWord();
    // A family emoji is one character: 100 of them fit, 101 do not.
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    struct Case {
        const char* label;
        QString typed;
        QString message;
    };
    // The duplicate case trims to "qUILLORY" and matches the stored "Quillory" without regard to
    // case.
    const Case cases[] = {
        {"blank", QStringLiteral(" \n\t"), QStringLiteral("単語を入力してください")},
        {"101 characters", family.repeated(101), QStringLiteral("100文字以内で入力してください")},
        {"same word in other case with blanks", QStringLiteral("  qUILLORY  "),
         QStringLiteral("この単語は既に登録されています")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        type(c.typed);
        model->addWord();
        EXPECT_EQ(model->validationError(), c.message);
        // A refused word leaves the typed text exactly as it was, blanks included.
        EXPECT_EQ(model->newWord(), c.typed);
        EXPECT_TRUE(model->isAddingWord());
        EXPECT_EQ(model->count(), 1);
        // Any edit withdraws the message.
        type(c.typed + QStringLiteral("x"));
        EXPECT_EQ(model->validationError(), QString());
    }
    EXPECT_EQ(storedWords(), QStringList{QStringLiteral("Quillory")});

    // Exactly 100 of the emoji are accepted and stored first, as the newest word.
    type(family.repeated(100));
    model->addWord();
    EXPECT_EQ(model->validationError(), QString());
    EXPECT_EQ(storedWords().first(), family.repeated(100));
}

TEST_F(DictionaryPage, TheEightHundredthWordClosesTheHeaderButtonButNotTheRow) {
    openWithWords(799);
    EXPECT_EQ(model->counterText(), QStringLiteral("799/800 単語"));
    EXPECT_TRUE(model->canOpenInput());
    QSignalSpy changes(model.get(), &DictionaryPageViewModel::entriesChanged);

    model->openInput();
    type(QStringLiteral("last"));
    model->addWord();
    // One add emits entriesChanged once.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model->counterText(), QStringLiteral("800/800 単語"));
    // At 800 the header button turns off, but the open row stays. The next word therefore still
    // reaches the model and gets the limit message.
    EXPECT_FALSE(model->canOpenInput());
    EXPECT_TRUE(model->isAddingWord());

    type(QStringLiteral("one more"));
    model->addWord();
    EXPECT_EQ(model->validationError(),
              QStringLiteral("登録できる単語数の上限（800）に達しました"));
    EXPECT_EQ(model->newWord(), QStringLiteral("one more"));
    EXPECT_EQ(storedWords().size(), 800);
}

TEST_F(DictionaryPage, DeletingTheLastWordBringsBackTheEmptyStateOnlyWhileTheRowIsClosed) {
    model->openInput();
    type(QStringLiteral("only"));
    model->addWord();
    // Closing the row first is what allows the empty state to come back when the list empties.
    model->cancelAddWord();
    ASSERT_FALSE(model->showsEmptyState());

    QSignalSpy emptyChanges(model.get(), &DictionaryPageViewModel::showsEmptyStateChanged);
    model->deleteWord(model->entries()[0].toMap()[QStringLiteral("id")].toString());
    EXPECT_TRUE(model->showsEmptyState());
    EXPECT_EQ(emptyChanges.count(), 1);
    EXPECT_EQ(model->counterText(), QStringLiteral("0/800 単語"));
    EXPECT_TRUE(storedWords().isEmpty());

    model->openInput();
    type(QStringLiteral("again"));
    model->addWord();
    // Deleting while the row is open empties the list without showing the empty state.
    model->deleteWord(model->entries()[0].toMap()[QStringLiteral("id")].toString());
    EXPECT_FALSE(model->showsEmptyState());
    EXPECT_TRUE(model->isAddingWord());
    EXPECT_EQ(model->count(), 0);

    // Closing the row clears it and shows the empty state again.
    type(QStringLiteral(" "));
    model->addWord();
    model->cancelAddWord();
    EXPECT_EQ(model->newWord(), QString());
    EXPECT_EQ(model->validationError(), QString());
    EXPECT_FALSE(model->isInputFocused());
    EXPECT_TRUE(model->showsEmptyState());
}

TEST_F(DictionaryPage, ANewPageStartsWithTheRowClosedOverTheSameWords) {
    model->openInput();
    type(QStringLiteral("Whisper"));
    model->addWord();
    type(QStringLiteral("half typed"));

    // The settings window builds the page anew: the row is closed, the words are there.
    DictionaryPageViewModel again;
    again.attach(manager.get());
    EXPECT_FALSE(again.isAddingWord());
    // Half-typed text on the old page is not carried into the new one.
    EXPECT_EQ(again.newWord(), QString());
    EXPECT_EQ(again.count(), 1);
}

TEST_F(DictionaryPage, AWriteTheDiskRefusesIsShownAndNothingIsLost) {
    model->openInput();
    type(QStringLiteral("first"));
    model->addWord();
    // A snapshot of the file for checking that the refused write changes nothing on disk.
    const QJsonObject before = test::readJsonFile(filePath());

    {
        // The refusal lasts only until the closing brace, so the retry further down writes
        // normally.
        test::RefusedWrites refused;
        type(QStringLiteral("second"));
        model->addWord();
    }
    // The message is a fixed prefix followed by the reason for the failure.
    EXPECT_TRUE(model->validationError().startsWith(QStringLiteral("辞書の保存に失敗: ")))
        << model->validationError().toStdString();
    EXPECT_EQ(model->newWord(), QStringLiteral("second"));
    EXPECT_TRUE(model->isAddingWord());
    EXPECT_EQ(model->count(), 1);
    // The manager still holds one word, so the refused word is kept neither on disk nor in memory.
    EXPECT_EQ(manager->promptWordCount(), 1);
    EXPECT_EQ(test::readJsonFile(filePath()), before);

    // Once the disk takes writes again the same text goes in.
    model->addWord();
    EXPECT_EQ(model->validationError(), QString());
    EXPECT_EQ(storedWords(), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
}

} // namespace
