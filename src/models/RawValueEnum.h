#pragma once

#include <QString>

#include <optional>

namespace quillory {

// The settings enumerations are stored as text. Each one specializes RawValueEnum with its cases
// in declaration order (the order the settings pages offer them) and provides an overload of
// rawValue(E) in its own header; creation from a stored text goes through these two.
template <typename E> struct RawValueEnum;

template <typename E> constexpr const auto& allCases() {
    return RawValueEnum<E>::cases;
}

// The case whose raw value equals `raw` letter for letter; none for any other text.
template <typename E> std::optional<E> fromRawValue(const QString& raw) {
    for (E value : RawValueEnum<E>::cases)
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace quillory
