#pragma once

#include "Number.h"

#include <QtGlobal>

#include <string_view>

// Which table of the location database a fix came from.
enum class FixSource : quint8 { Unknown, Cell, Wifi, Cdma };

// "cell", "wifi" or "cdma", for machine-readable output (never translated); empty for Unknown.
std::string_view fixSourceKey(FixSource source);

// What a fix says of itself beside its position and time: its table, and the table's
// "HorizontalAccuracy" (metres) and "Confidence" where it has those columns.
struct FixDetails {
    static constexpr float kUnknownAccuracy = -1.0f;
    static constexpr qint16 kUnknownConfidence = -1;

    FixSource source = FixSource::Unknown;
    // Metres; negative when unknown. A float holds the seven significant digits that a
    // metre figure ever has; its shortest text gives back the database's decimal.
    float accuracy = kUnknownAccuracy;
    // Negative when unknown.
    qint16 confidence = kUnknownConfidence;

    bool hasAccuracy() const { return accuracy >= 0.0f; }
    bool hasConfidence() const { return confidence >= 0; }

    // A database value as an accuracy: a finite number of at least 0 that a float holds;
    // anything else (NULL, text, bytes, negative, NaN, infinite) is unknown.
    static float accuracyFrom(Number value);
    // A database value as a confidence: a whole number from 0 to 32767; anything else is unknown.
    static qint16 confidenceFrom(Number value);

    friend bool operator==(const FixDetails &, const FixDetails &) = default;
};
