#pragma once

#include <QList>
#include <QString>

namespace quillory {

// One row of the setup guide's list of recommended models; sizes, speeds and qualities are
// display texts.
struct RecommendedModel {
    QString id;
    QString name;
    QString size;
    QString speed;
    QString quality;
    QString description;
    QString command;

    bool operator==(const RecommendedModel&) const = default;

    // The guide's rows, in display order.
    static const QList<RecommendedModel>& all();
};

} // namespace quillory
