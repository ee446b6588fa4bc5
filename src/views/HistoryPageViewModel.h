#pragma once

#include "common/Scheduler.h"
#include "models/HistoryEntry.h"
#include "models/SettingsManager.h"
#include "views/SettingsPageServices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace quillory {

class HistoryListModel;
class HistoryPagePort;
class Pasteboard;

// The state of the history page while it is shown: the list in date sections or the results of
// the search, paging, the one selected entry, the one entry showing its original text, the copy
// mark, and the save-history switch. The store's list, total and loading flag are observed, never
// kept as a copy of our own; the search results are the page's, and they follow what the page
// does to them (a deletion, a rating, clearing everything). Main thread only.
//
// In QML the page makes one and hands it `services`; tests build it on a port directly.
class HistoryPageViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("views/HistoryListModel.h")
    Q_PROPERTY(quillory::SettingsPageServices* services READ services WRITE setServices NOTIFY
                   servicesChanged)
    Q_PROPERTY(quillory::HistoryListModel* listModel READ listModel CONSTANT)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    // True from the arrival of a search's results until the query is emptied.
    Q_PROPERTY(bool showingResults READ showingResults NOTIFY displayChanged)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY displayChanged)
    // "loading", "empty" or "list": what the content area shows.
    Q_PROPERTY(QString contentState READ contentState NOTIFY displayChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY storeChanged)
    // Why new dictations are not stored (the store cannot open, make or write its file, or the
    // disk refuses them); "" while they are. Rows that can be read are still listed.
    Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY storeChanged)
    // False while the store is read-only: the page then offers no deleting, clearing or rating
    // (copying and the original text stay).
    Q_PROPERTY(bool canChange READ canChange NOTIFY storeChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY storeChanged)
    // The store has loaded entries (the clear-all button shows).
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY storeChanged)
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY storeChanged)
    // Entry ids as the list model gives them; "" for none.
    Q_PROPERTY(QString selectedEntryId READ selectedEntryId NOTIFY marksChanged)
    Q_PROPERTY(QString originalEntryId READ originalEntryId NOTIFY marksChanged)
    Q_PROPERTY(QString copiedEntryId READ copiedEntryId NOTIFY marksChanged)
    Q_PROPERTY(bool saveHistory READ saveHistory WRITE setSaveHistory NOTIFY saveHistoryChanged)

public:
    static constexpr int pageSize = 50;
    static constexpr double searchDelay = 0.3;
    static constexpr double copyMarkDuration = 2.0;

    explicit HistoryPageViewModel(QObject* parent = nullptr);
    // Attached at once: asks the store for its first page. Copies go to `pasteboard` (none
    // when null); it must outlive the model.
    HistoryPageViewModel(HistoryPagePort& port, SettingsManager& settingsManager,
                         Pasteboard* pasteboard, QObject* parent = nullptr);
    ~HistoryPageViewModel() override;

    SettingsPageServices* services() const { return services_; }
    // Attaches to the services' history port and clipboard (once; a page without a port stays
    // empty).
    void setServices(SettingsPageServices* services);

    HistoryListModel* listModel() const { return listModel_.get(); }
    const QString& searchQuery() const { return searchQuery_; }
    // Every change starts the search anew 0.3 s later; an empty query shows the date sections
    // at once.
    void setSearchQuery(const QString& query);
    bool showingResults() const { return results_.has_value(); }
    int resultCount() const { return results_ ? static_cast<int>(results_->size()) : 0; }
    QString contentState() const;
    bool isLoading() const { return isLoading_; }
    const QString& unavailableReason() const { return unavailableReason_; }
    bool canChange() const { return port_ && !isReadOnly_; }
    // An int for QML, whose tooling knows no 64-bit numbers; a history never nears its limit.
    int totalCount() const { return static_cast<int>(totalCount_); }
    bool hasEntries() const { return !entries_.isEmpty(); }
    bool canLoadMore() const;
    const QString& selectedEntryId() const { return selectedEntryId_; }
    const QString& originalEntryId() const { return originalEntryId_; }
    const QString& copiedEntryId() const { return copiedEntryId_; }
    bool saveHistory() const;
    void setSaveHistory(bool on);

    Q_INVOKABLE void selectEntry(const QString& entryId);
    // Puts the final text on the clipboard and marks the entry copied for 2 s.
    Q_INVOKABLE void copyEntry(const QString& entryId);
    Q_INVOKABLE void toggleOriginalText(const QString& entryId);
    // `feedback`: "positive", "negative", or "" to withdraw the rating. This, deleteEntry and
    // clearAll do nothing unless canChange.
    Q_INVOKABLE void setFeedback(const QString& entryId, const QString& feedback);
    Q_INVOKABLE void deleteEntry(const QString& entryId);
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void clearSearch() { setSearchQuery(QString()); }
    Q_INVOKABLE void clearAll();

signals:
    void servicesChanged();
    void searchQueryChanged();
    void displayChanged();
    void storeChanged();
    void marksChanged();
    void saveHistoryChanged();

private:
    void attach(HistoryPagePort& port, SettingsManager& settingsManager, Pasteboard* pasteboard);
    // Each reads its value from the port.
    void takeEntries();
    void takeLoading();
    void takeTotalCount();
    void takeUnavailableReason();
    void takeReadOnly();
    void startSearch();
    void applyResults(QList<HistoryEntry> results);
    void showDateSections();
    void setCopiedEntryId(const QString& entryId);
    const HistoryEntry* shownEntry(const QString& entryId) const;

    QPointer<SettingsPageServices> services_;
    HistoryPagePort* port_ = nullptr;
    QPointer<SettingsManager> settingsManager_;
    Pasteboard* pasteboard_ = nullptr;
    std::unique_ptr<HistoryListModel> listModel_;

    QList<HistoryEntry> entries_;
    bool isLoading_ = false;
    qint64 totalCount_ = 0;
    QString unavailableReason_;
    bool isReadOnly_ = false;

    QString searchQuery_;
    std::optional<QList<HistoryEntry>> results_;
    TimerHandle searchTimer_;
    // Only the answer to the newest search is shown.
    std::uint64_t searchGeneration_ = 0;
    // Deleted here: never deleted twice, never shown again by a search that raced the delete.
    QSet<QUuid> deletedIds_;

    QString selectedEntryId_;
    QString originalEntryId_;
    QString copiedEntryId_;
};

} // namespace quillory
