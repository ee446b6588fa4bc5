/*
 * Carries the history page's state between the store's port and the list model. attach wires the
 * port's signals to the take* readers, which copy each value in and emit storeChanged or
 * displayChanged; takeEntries also feeds the store's list to the list model unless search results
 * are shown, and attach then asks for the first page. A non-empty query arms a delayed search, and
 * each new query or search bumps searchGeneration_, so only an answer matching the newest
 * generation and the current query is applied. Deletions and ratings go to the port and, while
 * results are shown, are applied to results_ directly; deletedIds_ keeps deleted rows out of later
 * results.
 */
#include "views/HistoryPageViewModel.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "models/SettingsManager.h"
#include "platform/Pasteboard.h"
#include "ports/HistoryPagePort.h"
#include "views/HistoryListModel.h"
#include "views/SettingsPageServices.h"

namespace quillory {

namespace {

std::optional<QUuid> idFromText(const QString& entryId) {
    return HistoryEntry::uuidFromText(entryId);
}

} // namespace

HistoryPageViewModel::HistoryPageViewModel(QObject* parent)
    : QObject(parent)
    , listModel_(std::make_unique<HistoryListModel>()) {}

// Delegates to the plain constructor first, so listModel_ exists before attach calls takeEntries,
// which writes into it.
HistoryPageViewModel::HistoryPageViewModel(HistoryPagePort& port, SettingsManager& settingsManager,
                                           Pasteboard* pasteboard, QObject* parent)
    : HistoryPageViewModel(parent) {
    attach(port, settingsManager, pasteboard);
}

// Stops a pending delayed search, whose callback captures this.
HistoryPageViewModel::~HistoryPageViewModel() {
    searchTimer_.cancel();
}

void HistoryPageViewModel::setServices(SettingsPageServices* services) {
    if (services_ == services)
        return;
    services_ = services;
    emit servicesChanged();
    // Attaches only once: a later services object, or one without a history port, leaves the
    // current port in place.
    if (!port_ && services && services->historyPagePort())
        attach(*services->historyPagePort(), services->settingsManager(), services->pasteboard());
}

void HistoryPageViewModel::attach(HistoryPagePort& port, SettingsManager& settingsManager,
                                  Pasteboard* pasteboard) {
    port_ = &port;
    settingsManager_ = &settingsManager;
    pasteboard_ = pasteboard;
    connect(&settingsManager, &SettingsManager::settingsChanged, this,
            &HistoryPageViewModel::saveHistoryChanged);
    connect(&port, &HistoryPagePort::entriesChanged, this, &HistoryPageViewModel::takeEntries);
    connect(&port, &HistoryPagePort::isLoadingChanged, this, &HistoryPageViewModel::takeLoading);
    connect(&port, &HistoryPagePort::totalCountChanged, this,
            &HistoryPageViewModel::takeTotalCount);
    connect(&port, &HistoryPagePort::unavailableReasonChanged, this,
            &HistoryPageViewModel::takeUnavailableReason);
    connect(&port, &HistoryPagePort::isReadOnlyChanged, this, &HistoryPageViewModel::takeReadOnly);
    // Reads every value once so the page reflects the port's state before any signal arrives;
    // saveHistoryChanged is emitted because saveHistory() no longer returns the false it gives
    // without a settings manager.
    takeEntries();
    takeLoading();
    takeTotalCount();
    takeUnavailableReason();
    takeReadOnly();
    emit saveHistoryChanged();
    // First page: pageSize (50) entries from offset 0; further pages come from loadMore.
    port.loadEntries(pageSize, 0);
}

void HistoryPageViewModel::takeEntries() {
    entries_ = port_->entries();
    // While search results are shown the list model holds them, so the store's list is only kept
    // in entries_ until showDateSections puts it back.
    if (!results_)
        listModel_->setEntries(entries_, true);
    emit storeChanged();
    emit displayChanged();
}

void HistoryPageViewModel::takeLoading() {
    isLoading_ = port_->isLoading();
    emit storeChanged();
    emit displayChanged();
}

void HistoryPageViewModel::takeTotalCount() {
    totalCount_ = port_->totalCount();
    // Nothing is stored any more (everything was cleared): results from before are stale.
    if (totalCount_ == 0 && results_ && !results_->isEmpty())
        applyResults({});
    emit storeChanged();
}

void HistoryPageViewModel::takeUnavailableReason() {
    unavailableReason_ = port_->unavailableReason();
    emit storeChanged();
}

void HistoryPageViewModel::takeReadOnly() {
    isReadOnly_ = port_->isReadOnly();
    emit storeChanged();
}

// "loading" only while nothing is loaded yet: with 50 entries listed and a further page loading,
// isLoading_ is true but the result is "list".
QString HistoryPageViewModel::contentState() const {
    if (isLoading_ && entries_.isEmpty())
        return QStringLiteral("loading");
    const bool empty = results_ ? results_->isEmpty() : entries_.isEmpty();
    return empty ? QStringLiteral("empty") : QStringLiteral("list");
}

// With 50 of 120 loaded and no load running this is true; with 120 of 120 it is false.
bool HistoryPageViewModel::canLoadMore() const {
    return !isLoading_ && entries_.size() < totalCount_;
}

bool HistoryPageViewModel::saveHistory() const {
    return settingsManager_ ? settingsManager_->settings().saveHistory : false;
}

void HistoryPageViewModel::setSaveHistory(bool on) {
    if (!settingsManager_)
        return;
    // The change comes back through settingsChanged, which is connected to saveHistoryChanged, so
    // nothing is emitted here.
    settingsManager_->update([on](AppSettings& settings) { settings.saveHistory = on; });
}

void HistoryPageViewModel::setSearchQuery(const QString& query) {
    if (query == searchQuery_)
        return;
    searchQuery_ = query;
    emit searchQueryChanged();
    searchTimer_.cancel();
    // A search on its way answers a query that is gone.
    ++searchGeneration_;
    // An empty query leaves the results at once instead of waiting for the delay.
    if (query.isEmpty()) {
        showDateSections();
        return;
    }
    // Typing "a" then "ab" within the delay cancels the first timer, so only "ab" is searched.
    searchTimer_ = MainThread::after(searchDelay, this, [this] { startSearch(); });
}

void HistoryPageViewModel::startSearch() {
    if (!port_ || searchQuery_.isEmpty())
        return;
    // Makes this search the newest; the callback drops its answer if a later query or search has
    // bumped the counter or the query has changed since.
    const std::uint64_t generation = ++searchGeneration_;
    const QString query = searchQuery_;
    // The answer may arrive after this object is destroyed; the guarded pointer is then null and
    // the answer is dropped.
    QPointer<HistoryPageViewModel> self(this);
    port_->search(query, [self, generation, query](QList<HistoryEntry> found) {
        if (!self || self->searchGeneration_ != generation || self->searchQuery_ != query)
            return;
        self->applyResults(std::move(found));
    });
}

void HistoryPageViewModel::applyResults(QList<HistoryEntry> results) {
    // A search that started before a deletion here and answers after it would otherwise bring the
    // deleted row back.
    results.removeIf([this](const HistoryEntry& entry) { return deletedIds_.contains(entry.id); });
    results_ = std::move(results);
    // Results are shown flat, without date sections.
    listModel_->setEntries(*results_, false);
    emit displayChanged();
}

// A no-op while the date sections are already shown, so clearing an unused query leaves the list
// model alone.
void HistoryPageViewModel::showDateSections() {
    if (!results_)
        return;
    results_.reset();
    listModel_->setEntries(entries_, true);
    emit displayChanged();
}

// Looks the id up among the rows the list model shows now, so an unparsable id or one no longer
// listed gives null.
const HistoryEntry* HistoryPageViewModel::shownEntry(const QString& entryId) const {
    const auto id = idFromText(entryId);
    return id ? listModel_->entry(*id) : nullptr;
}

void HistoryPageViewModel::selectEntry(const QString& entryId) {
    // Choosing the selected entry again clears the selection; choosing another replaces it, so at
    // most one is selected.
    selectedEntryId_ = selectedEntryId_ == entryId ? QString() : entryId;
    emit marksChanged();
}

void HistoryPageViewModel::toggleOriginalText(const QString& entryId) {
    originalEntryId_ = originalEntryId_ == entryId ? QString() : entryId;
    emit marksChanged();
}

void HistoryPageViewModel::setCopiedEntryId(const QString& entryId) {
    if (copiedEntryId_ == entryId)
        return;
    copiedEntryId_ = entryId;
    emit marksChanged();
}

void HistoryPageViewModel::copyEntry(const QString& entryId) {
    const HistoryEntry* entry = shownEntry(entryId);
    if (!entry || !port_)
        return;
    // The clipboard may refuse the text (or there is none).
    if (!pasteboard_ || !pasteboard_->setString(entry->text)) {
        Logger::history().error(QStringLiteral("履歴のコピーに失敗しました"));
        return;
    }
    setCopiedEntryId(entryId);
    // Clears the mark after copyMarkDuration only if this entry is still marked: copying A then B
    // within 2 s leaves B's mark when A's timer fires.
    MainThread::after(copyMarkDuration, this, [this, entryId] {
        if (copiedEntryId_ == entryId)
            setCopiedEntryId(QString());
    });
    Logger::history().info(QStringLiteral("履歴をコピーしました"));
}

void HistoryPageViewModel::setFeedback(const QString& entryId, const QString& feedback) {
    const auto id = idFromText(entryId);
    // A rating the store cannot keep would show in the results all the same.
    if (!id || !canChange())
        return;
    // Empty when the rating is withdrawn.
    const std::optional<HistoryEntry::Feedback> value =
        HistoryEntry::feedbackFromRawValue(feedback);
    port_->updateFeedback(*id, value);
    // The store updates its own list when the statement completes; the results are ours.
    if (results_) {
        for (HistoryEntry& entry : *results_) {
            if (entry.id == *id) {
                entry.feedback = value;
                listModel_->updateEntry(entry);
                break;
            }
        }
    }
}

void HistoryPageViewModel::deleteEntry(const QString& entryId) {
    const auto id = idFromText(entryId);
    // A row the store cannot delete would leave the results all the same.
    if (!id || !canChange() || deletedIds_.contains(*id))
        return;
    // Recorded before the request, so a repeated call returns early and a later search answer
    // filters the row out.
    deletedIds_.insert(*id);
    port_->deleteEntry(*id);
    // Outside the results the store's entriesChanged brings the new list through takeEntries.
    if (results_) {
        results_->removeIf([&](const HistoryEntry& entry) { return entry.id == *id; });
        listModel_->removeEntry(*id);
        emit displayChanged();
    }
}

void HistoryPageViewModel::loadMore() {
    if (!port_ || !canLoadMore())
        return;
    // The offset is the count already loaded: with 50 loaded, this asks for 50 from offset 50.
    port_->loadEntries(pageSize, static_cast<int>(entries_.size()));
}

void HistoryPageViewModel::clearAll() {
    // Results are emptied through takeTotalCount once the store reports a total of 0.
    if (canChange())
        port_->clearAll();
}

} // namespace quillory
