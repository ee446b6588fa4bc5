// The replacement page's and rule sheet's view models over the real rule store and defaults in a
// temporary folder: which card shows, the onboarding flag, adding, editing and deleting through
// the sheet, its messages, the counters and limits, and writes that cannot be made.
#include "views/ReplacementPageViewModel.h"
#include "common/UserDefaults.h"
#include "managers/ReplacementManager.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"
#include "views/ReplacementRuleSheetViewModel.h"

#include <gtest/gtest.h>

#include "PageStoreSupport.h"

#include <memory>

using namespace quillory;

namespace {

// The tests count this as one character: with two letters the counter reads 3, 50 copies pass as a
// trigger and 51 are refused, and it counts once in the 40-character preview.
const QString kFamily = QStringLiteral("👨‍👩‍👧‍👦");

// Each test gets a fresh folder, so the store and defaults files start absent. Fields are
// destroyed in reverse order, so the model goes before the manager and the manager before the
// defaults.
class ReplacementPage : public ::testing::Test {
protected:
    // Every test starts with no rules and no onboarding flag.
    void SetUp() override { open(); }

    // A new store, defaults and page model on the same files, as after a restart.
    void open() {
        // The model was given the raw manager pointer by attach, so it is dropped before the
        // manager.
        model.reset();
        // The manager holds the defaults pointer, so it must be gone before the defaults object
        // below is replaced.
        manager.reset();
        // The defaults are read back from the same file, so a flag written before a reopen is seen
        // again.
        defaults = std::make_unique<UserDefaults>(defaultsPath());
        manager = std::make_unique<ReplacementManager>(folder, defaults.get());
        model = std::make_unique<ReplacementPageViewModel>();
        model->attach(manager.get());
    }
    // Writes a version-1 file of `count` rules with fresh ids, triggers t0, t1, … and replacements
    // r0, r1, …, with even rows enabled (for 3: t0 on, t1 off, t2 on). It then reopens, so the
    // store loads them as at start.
    void openWithRules(int count) {
        QJsonArray rules;
        for (int i = 0; i < count; ++i)
            rules.append(QJsonObject{{"id", test::storedId(QUuid::createUuid())},
                                     {"trigger", QStringLiteral("t%1").arg(i)},
                                     {"replacement", QStringLiteral("r%1").arg(i)},
                                     {"enabled", i % 2 == 0},
                                     {"createdAt", "2025-01-15T03:04:05Z"},
                                     {"updatedAt", "2025-01-15T03:04:05Z"}});
        // The file must exist before open() builds the manager that reads it.
        test::writeJsonFile(rulesPath(), QJsonObject{{"version", 1}, {"rules", rules}});
        open();
    }
    QString rulesPath() const { return folder + QStringLiteral("/replacements.json"); }
    QString defaultsPath() const { return folder + QStringLiteral("/defaults.json"); }
    // Reads the file itself, so assertions check what reached the disk rather than the store's
    // memory.
    QJsonArray storedRules() const {
        return test::readJsonFile(rulesPath())[QStringLiteral("rules")].toArray();
    }
    // The row order is the page's, where the newest added rule is row 0.
    QString idAt(int row) const {
        return model->rules()[row].toMap()[QStringLiteral("id")].toString();
    }

    // Adds a rule through the sheet; the sheet's message when it was refused.
    QString addThroughSheet(const QString& trigger, const QString& replacement) {
        model->openAdd();
        ReplacementRuleSheetViewModel* sheet = model->sheet();
        if (!sheet)
            return QStringLiteral("<no sheet>");
        sheet->setTrigger(trigger);
        sheet->setReplacement(replacement);
        return sheet->submit() ? QString() : sheet->validationError();
    }

    test::VirtualScheduler scheduler;
    test::LogCapture logs;
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("replacement-page"));
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ReplacementManager> manager;
    std::unique_ptr<ReplacementPageViewModel> model;
};

// With no rules and no flag, the page shows the onboarding card and counts against the limit of
// 100.
TEST_F(ReplacementPage, OnboardingIsClosedForGood) {
    EXPECT_EQ(model->content(), QStringLiteral("onboarding"));
    EXPECT_EQ(model->counterText(), QStringLiteral("0/100 ルール"));

    // Adding the first rule from the card shows the list; deleting it brings the card back.
    EXPECT_EQ(addThroughSheet(QStringLiteral("sig"), QStringLiteral("山田")), QString());
    EXPECT_EQ(model->content(), QStringLiteral("list"));
    model->deleteRule(idAt(0));
    EXPECT_EQ(model->content(), QStringLiteral("onboarding"));
    // Emptying the list does not set the flag; only closing the card does.
    EXPECT_FALSE(defaults->contains(QStringLiteral("hasSeenReplacementOnboarding")));

    model->closeOnboarding();
    // With the flag set and no rules, the empty card replaces onboarding.
    EXPECT_EQ(model->content(), QStringLiteral("empty"));
    // Read back from the file by a store of its own.
    EXPECT_TRUE(
        UserDefaults(defaultsPath()).boolValue(QStringLiteral("hasSeenReplacementOnboarding")));

    // A new page, and a new start of the program, show the empty card.
    ReplacementPageViewModel samePage;
    samePage.attach(manager.get());
    EXPECT_EQ(samePage.content(), QStringLiteral("empty"));
    // open() rebuilds store, defaults and page from the files, as after a restart.
    open();
    EXPECT_EQ(model->content(), QStringLiteral("empty"));
}

// Both texts are trimmed of surrounding spaces and line breaks while inner line breaks stay. The
// newer rule goes first in the file and in the page.
TEST_F(ReplacementPage, AddStoresTrimmedTextsNewestFirst) {
    ASSERT_EQ(addThroughSheet(QStringLiteral("older"), QStringLiteral("1")), QString());
    // A second openAdd after a stored rule gives a fresh sheet with an empty trigger.
    model->openAdd();
    ReplacementRuleSheetViewModel* sheet = model->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->isEditing());
    EXPECT_EQ(sheet->title(), QStringLiteral("置換ルールを追加"));
    EXPECT_EQ(sheet->submitLabel(), QStringLiteral("追加"));
    EXPECT_EQ(sheet->trigger(), QString());
    sheet->setTrigger(QStringLiteral("  予約リンク "));
    sheet->setReplacement(QStringLiteral("\nhttps://example.com/予約\n2行目\n"));
    ASSERT_TRUE(sheet->submit());
    // A stored rule closes the sheet, so the model no longer has one.
    EXPECT_EQ(model->sheet(), nullptr);

    const QJsonArray stored = storedRules();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("trigger")).toString(),
              QStringLiteral("予約リンク"));
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("replacement")).toString(),
              QStringLiteral("https://example.com/予約\n2行目"));
    EXPECT_EQ(model->rules()[0].toMap()[QStringLiteral("trigger")], QStringLiteral("予約リンク"));
    EXPECT_EQ(model->counterText(), QStringLiteral("2/100 ルール"));
}

// Each text counts as empty when it is only whitespace, so " \n " and "\n\t" block the submit. A
// single sheet runs every case, so only the setters change its state.
TEST_F(ReplacementPage, SubmitNeedsBothTexts) {
    model->openAdd();
    ReplacementRuleSheetViewModel* sheet = model->sheet();
    struct Case {
        const char* trigger;
        const char* replacement;
        bool can;
    };
    const Case cases[] = {
        {"", "", false},        {" \n ", "text", false}, {"key", "", false},
        {"key", "\n\t", false}, {"key", "text", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.trigger) + "|" + c.replacement);
        sheet->setTrigger(QString::fromUtf8(c.trigger));
        sheet->setReplacement(QString::fromUtf8(c.replacement));
        EXPECT_EQ(sheet->canSubmit(), c.can);
    }
}

// The first rule "Link" is stored up front. The rules counted are 2: it and the 50-character
// trigger, while the "long" case is refused for its replacement.
TEST_F(ReplacementPage, RefusedRulesKeepTheSheetOpenUntilTheNextKeystroke) {
    ASSERT_EQ(addThroughSheet(QStringLiteral("Link"), QStringLiteral("a")), QString());
    struct Case {
        const char* label;
        QString trigger;
        QString replacement;
        QString message; // empty: accepted
    };
    // " lINK " is trimmed and compared without regard to case, so it collides with "Link"; 2001
    // replacement characters break the 2000 limit.
    const Case cases[] = {
        {"51 characters", kFamily.repeated(51), QStringLiteral("x"),
         QStringLiteral("トリガーは50文字以内で入力してください")},
        {"same trigger in other case", QStringLiteral(" lINK "), QStringLiteral("x"),
         QStringLiteral("このトリガーフレーズは既に登録されています")},
        {"2001 characters", QStringLiteral("long"), QString(2001, QLatin1Char('y')),
         QStringLiteral("置換後テキストは2000文字以内で入力してください")},
        {"50 characters", kFamily.repeated(50), QStringLiteral("x"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        model->openAdd();
        ReplacementRuleSheetViewModel* sheet = model->sheet();
        sheet->setTrigger(c.trigger);
        sheet->setReplacement(c.replacement);
        const bool stored = sheet->submit();
        EXPECT_EQ(stored, c.message.isEmpty());
        if (stored)
            continue;
        EXPECT_EQ(sheet->validationError(), c.message);
        // A refusal keeps the same sheet open with the texts as typed, untrimmed.
        EXPECT_EQ(model->sheet(), sheet);
        EXPECT_EQ(sheet->trigger(), c.trigger);
        EXPECT_EQ(sheet->replacement(), c.replacement);
        // Any edit clears the message, before the next submit.
        sheet->setReplacement(c.replacement + QStringLiteral("z"));
        EXPECT_EQ(sheet->validationError(), QString());
        // The sheet is closed so that the next openAdd starts empty.
        model->dismissSheet();
    }
    EXPECT_EQ(storedRules().size(), 2);
}

TEST_F(ReplacementPage, ReplacementCounterCountsTheTypedText) {
    model->openAdd();
    ReplacementRuleSheetViewModel* sheet = model->sheet();
    // The counter counts characters as typed, before trimming.
    EXPECT_EQ(sheet->counterText(), QStringLiteral("0/2000"));
    sheet->setReplacement(kFamily + QStringLiteral("ab"));
    EXPECT_EQ(sheet->counterText(), QStringLiteral("3/2000"));
    sheet->setReplacement(QString(2000, QLatin1Char('a')));
    EXPECT_FALSE(sheet->counterExceeded());
    // A trailing line break shows 2001 in red, yet is trimmed away when stored.
    sheet->setReplacement(QString(2000, QLatin1Char('a')) + QLatin1Char('\n'));
    EXPECT_EQ(sheet->counterText(), QStringLiteral("2001/2000"));
    EXPECT_TRUE(sheet->counterExceeded());
    sheet->setTrigger(QStringLiteral("long"));
    EXPECT_TRUE(sheet->submit());
    EXPECT_EQ(storedRules()[0].toObject().value(QStringLiteral("replacement")).toString().size(),
              2000);
}

// openWithRules(3) gives three rules. Row 1 in the page and in the store is the same rule, as the
// id comparison after the save shows.
TEST_F(ReplacementPage, EditKeepsIdentityPlaceAndFlags) {
    openWithRules(3);
    const ReplacementRule before = manager->rules()[1];
    model->openEdit(idAt(1));
    ReplacementRuleSheetViewModel* sheet = model->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isEditing());
    EXPECT_EQ(sheet->title(), QStringLiteral("置換ルールを編集"));
    EXPECT_EQ(sheet->submitLabel(), QStringLiteral("保存"));
    EXPECT_EQ(sheet->trigger(), before.trigger);
    EXPECT_EQ(sheet->replacement(), before.replacement);
    // An untouched edit sheet can submit at once, since both texts come filled in.
    EXPECT_TRUE(sheet->canSubmit());

    // The rule's own trigger, in other case, is no duplicate of itself.
    sheet->setTrigger(before.trigger.toUpper());
    sheet->setReplacement(QStringLiteral("new text"));
    // The clock moves 60 seconds before the save, so a kept createdAt is not merely the same clock
    // reading.
    scheduler.advanceSeconds(60);
    ASSERT_TRUE(sheet->submit()) << sheet->validationError().toStdString();
    EXPECT_EQ(model->sheet(), nullptr);

    const ReplacementRule after = manager->rules()[1];
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.enabled, before.enabled);
    EXPECT_EQ(after.createdAt, before.createdAt);
    // The trigger is stored as typed, in upper case. Only the surrounding whitespace is ever
    // trimmed.
    EXPECT_EQ(after.trigger, before.trigger.toUpper());
    const QJsonObject stored = storedRules()[1].toObject();
    EXPECT_EQ(stored.value(QStringLiteral("id")).toString(), test::storedId(before.id));
    EXPECT_EQ(stored.value(QStringLiteral("replacement")).toString(), QStringLiteral("new text"));
    // The edit replaces the rule in place; no row is added.
    EXPECT_EQ(storedRules().size(), 3);

    // Another rule's trigger is refused; "追加" afterwards opens an empty sheet.
    model->openEdit(idAt(0));
    model->sheet()->setTrigger(QStringLiteral("t2"));
    EXPECT_FALSE(model->sheet()->submit());
    EXPECT_EQ(model->sheet()->validationError(),
              QStringLiteral("このトリガーフレーズは既に登録されています"));
    // Opening the add sheet while an edit sheet is open replaces it with an empty one.
    model->openAdd();
    EXPECT_FALSE(model->sheet()->isEditing());
    EXPECT_EQ(model->sheet()->trigger(), QString());
}

// forty is 1 + 39 = 40 characters and comes back whole. One more character cuts to those 40 plus
// "...". Surrounding spaces are kept, since the preview does not trim.
TEST_F(ReplacementPage, PreviewCutsAtFortyCharacters) {
    const QString forty = kFamily + QString(39, QLatin1Char('a'));
    EXPECT_EQ(ReplacementPageViewModel::preview(forty), forty);
    EXPECT_EQ(ReplacementPageViewModel::preview(forty + kFamily), forty + QStringLiteral("..."));
    EXPECT_EQ(ReplacementPageViewModel::preview(QStringLiteral("  a ")), QStringLiteral("  a "));

    // A stored replacement of 42 characters shows as its first 40 plus "..." in the row.
    ASSERT_EQ(addThroughSheet(QStringLiteral("p"), forty + QStringLiteral("bc")), QString());
    EXPECT_EQ(model->rules()[0].toMap()[QStringLiteral("preview")], forty + QStringLiteral("..."));
}

// With 99 rules one more can be added. At 100, canAdd turns false.
TEST_F(ReplacementPage, CounterAndAddButtonAtTheLimit) {
    openWithRules(99);
    EXPECT_EQ(model->counterText(), QStringLiteral("99/100 ルール"));
    EXPECT_TRUE(model->canAdd());
    ASSERT_EQ(addThroughSheet(QStringLiteral("last"), QStringLiteral("x")), QString());
    EXPECT_EQ(model->counterText(), QStringLiteral("100/100 ルール"));
    EXPECT_FALSE(model->canAdd());
    // Editing still works at the limit.
    model->openEdit(idAt(5));
    model->sheet()->setReplacement(QStringLiteral("changed"));
    EXPECT_TRUE(model->sheet()->submit());
    // The sheet for adding would be refused by the store's limit.
    EXPECT_EQ(addThroughSheet(QStringLiteral("more"), QStringLiteral("x")),
              QStringLiteral("登録できるルール数の上限（100）に達しました"));
}

TEST_F(ReplacementPage, DeletingRemovesTheRowAndTheStoredRule) {
    openWithRules(3);
    const QString middle = idAt(1);
    // Deleting by id removes the row from the page and the rule from the file together.
    model->deleteRule(middle);
    EXPECT_EQ(model->count(), 2);
    EXPECT_EQ(storedRules().size(), 2);
    // An unknown id is ignored, without a message or a change.
    model->deleteRule(middle); // already gone: nothing happens
    EXPECT_EQ(model->count(), 2);
    model->deleteRule(idAt(0));
    // Row 0 is taken twice because each delete shifts the next rule up. With no rules left and no
    // flag set, onboarding returns.
    model->deleteRule(idAt(0));
    EXPECT_EQ(model->content(), QStringLiteral("onboarding"));
}

TEST_F(ReplacementPage, AWriteTheDiskRefusesKeepsTheSheetOpenWithTheText) {
    ASSERT_EQ(addThroughSheet(QStringLiteral("keep"), QStringLiteral("1")), QString());
    const QJsonObject before = test::readJsonFile(rulesPath());

    model->openAdd();
    ReplacementRuleSheetViewModel* adding = model->sheet();
    adding->setTrigger(QStringLiteral("new"));
    adding->setReplacement(QStringLiteral("typed text"));
    {
        // While this object lives, the submit fails and the file stays as it was. The scope closes
        // it before the later asserts.
        test::RefusedWrites refused;
        EXPECT_FALSE(adding->submit());
    }
    EXPECT_EQ(model->sheet(), adding);
    // The message starts with the save-failure prefix; the rest comes from the write error.
    EXPECT_TRUE(adding->validationError().startsWith(QStringLiteral("置換ルールの保存に失敗: ")))
        << adding->validationError().toStdString();
    EXPECT_EQ(adding->trigger(), QStringLiteral("new"));
    EXPECT_EQ(adding->replacement(), QStringLiteral("typed text"));
    // A failed write leaves the page's list and the store's memory unchanged, not just the file.
    EXPECT_EQ(model->count(), 1);
    EXPECT_EQ(test::readJsonFile(rulesPath()), before);
    model->dismissSheet();

    model->openEdit(idAt(0));
    ReplacementRuleSheetViewModel* editing = model->sheet();
    editing->setReplacement(QStringLiteral("edited"));
    {
        test::RefusedWrites refused;
        EXPECT_FALSE(editing->submit());
    }
    EXPECT_EQ(model->sheet(), editing);
    EXPECT_FALSE(editing->validationError().isEmpty());
    // The store still holds the old text after the failed edit, so memory and file agree.
    EXPECT_EQ(manager->rules()[0].replacement, QStringLiteral("1"));
    EXPECT_EQ(test::readJsonFile(rulesPath()), before);
    // Once writes work again the same sheet saves.
    EXPECT_TRUE(editing->submit());
    EXPECT_EQ(storedRules()[0].toObject().value(QStringLiteral("replacement")).toString(),
              QStringLiteral("edited"));
}

TEST_F(ReplacementPage, SavingARuleDeletedMeanwhileKeepsTheSheetOpen) {
    openWithRules(2);
    model->openEdit(idAt(0));
    ReplacementRuleSheetViewModel* sheet = model->sheet();
    sheet->setReplacement(QStringLiteral("my edit"));
    // The rule is deleted in the store directly, as if from another view, while its edit sheet is
    // open.
    manager->deleteRule(QUuid::fromString(idAt(0))); // elsewhere
    EXPECT_FALSE(sheet->submit());
    EXPECT_EQ(sheet->validationError(), QStringLiteral("このルールは削除されたため保存できません"));
    EXPECT_EQ(model->sheet(), sheet);
    EXPECT_EQ(sheet->replacement(), QStringLiteral("my edit"));
    // The deletion reached the disk, and the failed edit did not write the rule back.
    EXPECT_EQ(storedRules().size(), 1);
    // The sheet can close itself, and the model then drops it.
    sheet->dismiss();
    EXPECT_EQ(model->sheet(), nullptr);
}

} // namespace
