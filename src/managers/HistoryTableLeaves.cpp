#include "managers/HistoryTableLeaves.h"

#include <limits>

namespace quillory {

namespace {

// The b-tree page types of a table (SQLite's file format).
constexpr unsigned char interiorTablePage = 0x05;
// Interior pages seen above any leaf; a real table of ours needs three or four.
constexpr int deepest = 32;
// The database header before page 1's b-tree header.
constexpr int fileHeaderSize = 100;

unsigned bigEndian(const QByteArray& bytes, qsizetype at, int size) {
    unsigned value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// SQLite's variable-length integer at `at`: up to nine bytes, seven bits each but the ninth,
// which gives eight. False when it runs past the end.
bool readVarint(const QByteArray& bytes, qsizetype at, std::int64_t& value) {
    std::uint64_t result = 0;
    for (int i = 0; i < 9; ++i) {
        if (at + i >= bytes.size())
            return false;
        const auto byte = static_cast<unsigned char>(bytes[at + i]);
        if (i == 8) {
            result = (result << 8) | byte;
            break;
        }
        result = (result << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            break;
    }
    value = static_cast<std::int64_t>(result);
    return true;
}

} // namespace

HistoryTableLeaves::HistoryTableLeaves(const QString& path)
    : file_(path) {}

std::vector<HistoryTableLeaves::Range> HistoryTableLeaves::read(const QString& path,
                                                                std::int64_t rootPage) {
    HistoryTableLeaves leaves(path);
    if (!leaves.file_.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = leaves.file_.read(fileHeaderSize);
    if (header.size() < fileHeaderSize)
        return {};
    // Bytes 16 and 17: the page size, with 1 standing for 65536.
    const unsigned size = bigEndian(header, 16, 2);
    leaves.pageSize_ = size == 1 ? 65536 : size;
    if (leaves.pageSize_ < 512)
        return {};
    leaves.pageCount_ = leaves.file_.size() / leaves.pageSize_;
    leaves.walk(rootPage, std::numeric_limits<std::int64_t>::min(),
                std::numeric_limits<std::int64_t>::max(), 0);
    return std::move(leaves.ranges_);
}

QByteArray HistoryTableLeaves::readPage(std::int64_t page) {
    if (page < 1 || page > pageCount_ || !file_.seek((page - 1) * pageSize_))
        return {};
    QByteArray bytes = file_.read(pageSize_);
    return bytes.size() == pageSize_ ? bytes : QByteArray();
}

void HistoryTableLeaves::walk(std::int64_t page, std::int64_t first, std::int64_t last, int depth) {
    const bool fresh = !walked_.contains(page);
    walked_.insert(page);
    const QByteArray bytes = fresh && depth < deepest ? readPage(page) : QByteArray();
    const qsizetype header = page == 1 ? fileHeaderSize : 0;
    if (bytes.isEmpty() || static_cast<unsigned char>(bytes[header]) != interiorTablePage) {
        // A leaf, or a page that cannot be read as an interior one: SQLite reads its rows or
        // none; either way its range is tried as one.
        ranges_.push_back({first, last});
        return;
    }
    // An interior page: cells of (left child, largest rowid in it), in rowid order, then the
    // rightmost child for the rowids above the last cell.
    const unsigned cells = bigEndian(bytes, header + 3, 2);
    const qsizetype pointers = header + 12;
    std::int64_t from = first;
    for (unsigned i = 0; i < cells && from <= last; ++i) {
        const qsizetype slot = pointers + 2 * static_cast<qsizetype>(i);
        if (slot + 2 > bytes.size())
            break;
        const qsizetype cell = bigEndian(bytes, slot, 2);
        std::int64_t key = 0;
        if (cell + 4 > bytes.size() || !readVarint(bytes, cell + 4, key) || key < from)
            continue; // a damaged cell: its rowids go with the next child's
        const std::int64_t child = bigEndian(bytes, cell, 4);
        const std::int64_t upTo = std::min(key, last);
        walk(child, from, upTo, depth + 1);
        if (upTo == std::numeric_limits<std::int64_t>::max())
            return;
        from = upTo + 1;
    }
    if (from <= last)
        walk(bigEndian(bytes, header + 8, 4), from, last, depth + 1);
}

} // namespace quillory
