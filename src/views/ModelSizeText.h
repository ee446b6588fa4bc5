#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quillory {

// The size of a language model as the settings show it: decimal megabytes with one fraction
// digit, or gigabytes with two from 1,000 MB on, trailing zeros dropped ("776.3 MB", "2.02 GB"),
// the way the platform's file-size formatter renders them; "不明" without a size.
class ModelSizeText {
public:
    static QString format(std::optional<qint64> bytes);
};

} // namespace quillory
