// The rows of the dictionary and replacement lists: a new list is applied as the smallest change,
// so that the view keeps the delegates of the rows that stayed.
#include "views/KeyedListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

// Builds one row whose keys are the same two role names the tests give the model, so the model
// finds both fields by role name.
QVariantMap row(const char* id, const char* word) {
    return {{QStringLiteral("id"), QString::fromLatin1(id)},
            {QStringLiteral("word"), QString::fromLatin1(word)}};
}

// Each row's word equals its id, so two lists built from the same ids compare equal and differ
// only where an id differs.
QList<QVariantMap> rows(std::initializer_list<const char*> ids) {
    QList<QVariantMap> list;
    for (const char* id : ids)
        list.append(row(id, id));
    return list;
}

// Reads the ids back through rowAt in row order, which the test compares with the ids of the list
// it applied last.
QStringList ids(const KeyedListModel& model) {
    QStringList list;
    for (int i = 0; i < model.rowCount(); ++i)
        list.append(model.rowAt(i).value(QStringLiteral("id")).toString());
    return list;
}

// What the model announced, in order: "+first,last", "-first,last", "~row", "reset".
class Announcements {
public:
    // Each lambda appends one token, so a test can compare the whole sequence of signals with a
    // single list. A dataChanged that covers more than one row fails the check on from and to.
    explicit Announcements(KeyedListModel& model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             seen.append(QStringLiteral("+%1,%2").arg(first).arg(last));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             seen.append(QStringLiteral("-%1,%2").arg(first).arg(last));
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             EXPECT_EQ(from, to);
                             seen.append(QStringLiteral("~%1").arg(from.row()));
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset,
                         [this] { seen.append(QStringLiteral("reset")); });
    }
    // Tokens in arrival order; empty when setRows announced nothing.
    QStringList seen;
};

} // namespace

// A row keeps its place only when its key stays. For example, a,b,c → a,x,c changes the key of the
// middle row, so it is removed ("-1,1") and x is inserted at 1 ("+1,1"); it is not reported as an
// edit.
TEST(KeyedListModel, AppliesEachListAsTheSmallestChange) {
    struct Case {
        const char* label;
        QList<QVariantMap> before;
        QList<QVariantMap> after;
        QStringList announced;
    };
    // Same ids as a,b,c, with only the word of b changed, so the change must come as one
    // dataChanged for row 1.
    QList<QVariantMap> edited = rows({"a", "b", "c"});
    edited[1] = row("b", "changed");
    const Case cases[] = {
        {"first rows", {}, rows({"a", "b"}), {"+0,1"}},
        {"added at the front", rows({"a", "b", "c"}), rows({"n", "a", "b", "c"}), {"+0,0"}},
        {"deleted in the middle", rows({"a", "b", "c"}), rows({"a", "c"}), {"-1,1"}},
        {"deleted last", rows({"a", "b", "c"}), rows({"a", "b"}), {"-2,2"}},
        {"edited", rows({"a", "b", "c"}), edited, {"~1"}},
        {"unchanged", rows({"a", "b", "c"}), rows({"a", "b", "c"}), {}},
        {"all gone", rows({"a", "b"}), {}, {"-0,1"}},
        {"one replaced", rows({"a", "b", "c"}), rows({"a", "x", "c"}), {"-1,1", "+1,1"}},
        {"all replaced", rows({"a", "b"}), rows({"x", "y", "z"}), {"-0,1", "+0,2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // "id" is the key: rows of the old and new lists are matched by this field.
        KeyedListModel model({"id", "word"}, "id");
        // The tester watches the model for its whole life. Any signal that leaves rowCount or the
        // indexes inconsistent aborts the test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(c.before);
        // Attached after the first setRows, so filling `before` is not recorded.
        Announcements announcements(model);
        model.setRows(c.after);
        EXPECT_EQ(announcements.seen, c.announced);
        QStringList expected;
        for (const QVariantMap& r : c.after)
            expected.append(r.value(QStringLiteral("id")).toString());
        // Besides the signals, the contents must equal `after` in order, non-key fields included.
        EXPECT_EQ(ids(model), expected);
        for (int i = 0; i < model.rowCount(); ++i)
            EXPECT_EQ(model.rowAt(i), c.after[i]);
    }
}

// roleNames holds only the two names given. data returns an invalid value for a row past the end
// and for DisplayRole, which is not one of them.
TEST(KeyedListModel, RowsReachTheViewByRoleName) {
    KeyedListModel model({"id", "word"}, "id");
    model.setRows({row("a", "Kubernetes")});
    const QHash<int, QByteArray> roles = model.roleNames();
    ASSERT_EQ(roles.size(), 2);
    EXPECT_EQ(model.data(model.index(0), roles.key("word")), QStringLiteral("Kubernetes"));
    EXPECT_EQ(model.data(model.index(0), roles.key("id")), QStringLiteral("a"));
    EXPECT_FALSE(model.data(model.index(1), roles.key("id")).isValid());
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
}
