// A dictation as the program's history database holds it, read from outside the program.
#pragma once

#include <QString>

#include <vector>

namespace quillory::test {

struct HistoryRow {
    QString text;
    QString appContext;
    double duration = 0;
};

// The rows of the history database at `path`, oldest first; none where there is no readable
// database yet. Waits up to 2 s for the program's own writer.
std::vector<HistoryRow> readHistory(const QString& path);

} // namespace quillory::test
