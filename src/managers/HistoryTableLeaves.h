#pragma once

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>

#include <cstdint>
#include <vector>

namespace quillory {

// Where the leaf pages of a table lie in rowid order, read from the interior pages of its
// b-tree in the database file itself (SQLite's file format, not its library): the salvage of a
// damaged history learns from it where the page behind a damaged one begins, however many
// damaged pages lie between and however sparse the rowids are.
//
// Only the interior pages are read. A page this reading cannot make sense of counts as one leaf
// over its whole rowid range, so every rowid falls into exactly one range.
class HistoryTableLeaves {
public:
    // Rowids from `first` to `last`, both included.
    struct Range {
        std::int64_t first;
        std::int64_t last;
    };

    // The ranges of the table whose root is page `rootPage` of the database file at `path`, in
    // rowid order and covering every rowid; empty when the file cannot be read.
    static std::vector<Range> read(const QString& path, std::int64_t rootPage);

private:
    explicit HistoryTableLeaves(const QString& path);

    // Adds the ranges below page `page`, which holds the rowids from `first` to `last`.
    void walk(std::int64_t page, std::int64_t first, std::int64_t last, int depth);
    // The bytes of page `page` (numbered from 1); empty when it cannot be read whole.
    QByteArray readPage(std::int64_t page);

    QFile file_;
    std::int64_t pageSize_ = 0;
    std::int64_t pageCount_ = 0;
    std::vector<Range> ranges_;
    // Pages walked so far: a damaged page that points back up the tree is walked once.
    QSet<std::int64_t> walked_;
};

} // namespace quillory
