/*
 * Lists the server's sources and applies the choice order the header gives: the named source, then
 * the server's default, then the first listed. Each candidate is drawn only from the non-monitor
 * entries that collect() keeps. Both queries are waited for with the caller's lock held, and their
 * callbacks fill structs on this stack and signal the connection.
 */
#include "platform/PulseInputSource.h"

#include <vector>

namespace quillory {

namespace {

struct SourceList {
    PulseConnection* connection;
    std::vector<PulseInputSource> sources; // monitors left out
    bool done = false;
};

void collect(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* list = static_cast<SourceList*>(userdata);
    // eol is nonzero at the end of the list or on an error, and either one marks the list
    // complete.
    if (eol == 0 && info) {
        // PA_INVALID_INDEX in monitor_of_sink means the source monitors no sink.
        if (info->name && info->monitor_of_sink == PA_INVALID_INDEX) {
            const QString display = info->description && *info->description
                                        ? QString::fromUtf8(info->description)
                                        : QString::fromUtf8(info->name);
            list->sources.push_back({QByteArray(info->name),
                                     display,
                                     {static_cast<double>(info->sample_spec.rate),
                                      static_cast<int>(info->sample_spec.channels)}});
        }
    } else {
        list->done = true;
    }
    list->connection->signal();
}

struct ServerInfo {
    PulseConnection* connection;
    QByteArray defaultSource;
};

} // namespace

std::optional<PulseInputSource> PulseInputSource::resolve(PulseConnection& connection,
                                                          const QByteArray& preferred,
                                                          PulseConnection::Millis timeout) {
    SourceList list{&connection};
    pa_operation* op = pa_context_get_source_info_list(connection.context(), collect, &list);
    // A query that timed out or never reported its end gives none rather than a partial list.
    if (!connection.waitForOperation(op, timeout) || !list.done)
        return std::nullopt;
    const auto named = [&](const QByteArray& name) -> std::optional<PulseInputSource> {
        for (const auto& source : list.sources) {
            if (source.name == name)
                return source;
        }
        return std::nullopt;
    };
    // For example, a preferred name of "default" skips straight to the server's default.
    if (!preferred.isEmpty() && preferred != "default") {
        if (auto source = named(preferred))
            return source;
    }
    ServerInfo server{&connection};
    op = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* s = static_cast<ServerInfo*>(userdata);
            if (info && info->default_source_name)
                s->defaultSource = info->default_source_name;
            s->connection->signal();
        },
        &server);
    // A failed server query or an empty default name falls through to the first source. A default
    // that is a monitor is missing from the list, so it falls through too.
    if (connection.waitForOperation(op, timeout) && !server.defaultSource.isEmpty()) {
        if (auto source = named(server.defaultSource))
            return source;
    }
    if (list.sources.empty())
        return std::nullopt;
    return list.sources.front();
}

} // namespace quillory
