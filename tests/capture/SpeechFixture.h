#pragma once

// Spoken test sentences made with flite at test time, and a tolerant comparison of words.
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace quillory::test {

// Speaks `sentence` with a flite voice ("rms" unless told) into a WAV file; converted by sox to
// another rate and channel count when asked. Empty on failure.
inline QString speak(const QString& sentence, int rate = 16000, int channels = 1,
                     const QString& voice = QStringLiteral("rms")) {
    const QString folder = TestEnvironment::makeFolder(QStringLiteral("speech"));
    const QString spoken = folder + QStringLiteral("/flite.wav");
    if (QProcess::execute(QStringLiteral("flite"),
                          {QStringLiteral("-voice"), voice, QStringLiteral("-t"), sentence,
                           QStringLiteral("-o"), spoken}) != 0)
        return {};
    // "rms" speaks at 16 kHz mono already; the default voice "kal" at 8 kHz.
    if (rate == 16000 && channels == 1 && voice == QStringLiteral("rms"))
        return spoken;
    const QString converted = folder + QStringLiteral("/converted.wav");
    // -R: the dither of the conversion is seeded the same each time, so a case hears the same
    // samples on every run.
    if (QProcess::execute(QStringLiteral("sox"),
                          {QStringLiteral("-R"), spoken, QStringLiteral("-r"),
                           QString::number(rate), QStringLiteral("-c"), QString::number(channels),
                           converted}) != 0)
        return {};
    return converted;
}

inline QStringList words(const QString& text) {
    return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

// The share of the expected words found in the recognised text (order ignored).
inline double wordRecall(const QString& expected, const QString& recognised) {
    const QStringList want = words(expected);
    QStringList got = words(recognised);
    int found = 0;
    for (const QString& w : want) {
        const auto at = got.indexOf(w);
        if (at >= 0) {
            ++found;
            got.removeAt(at);
        }
    }
    return want.isEmpty() ? 1.0 : static_cast<double>(found) / want.size();
}

} // namespace quillory::test
