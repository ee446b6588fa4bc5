#pragma once

#include <QString>

namespace quillory {

// The state of the local language-model server as last seen.
class OllamaConnectionStatus {
public:
    enum class Kind { Connected, Unknown, Checking, Disconnected };

    // `unknown`: no check has finished yet.
    OllamaConnectionStatus() = default;

    static OllamaConnectionStatus connected(qint64 modelCount) {
        return {Kind::Connected, modelCount};
    }
    static OllamaConnectionStatus unknown() { return {Kind::Unknown, 0}; }
    static OllamaConnectionStatus checking() { return {Kind::Checking, 0}; }
    static OllamaConnectionStatus disconnected() { return {Kind::Disconnected, 0}; }

    Kind kind() const { return kind_; }
    bool isConnected() const { return kind_ == Kind::Connected; }
    // The number of installed models; 0 unless connected.
    qint64 modelCount() const { return modelCount_; }
    // The caption shown next to the status dot.
    QString statusText() const;

    bool operator==(const OllamaConnectionStatus&) const = default;

private:
    OllamaConnectionStatus(Kind kind, qint64 modelCount)
        : kind_(kind)
        , modelCount_(modelCount) {}

    Kind kind_ = Kind::Unknown;
    qint64 modelCount_ = 0;
};

} // namespace quillory
