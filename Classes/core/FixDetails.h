#pragma once

#include "Number.h"

#include <QtGlobal>

#include <string_view>

// Which table a fix came from: of the location cache, or a newer backup's photo library or
// workout routes.
enum class FixSource : quint8 { Unknown, Cell, Wifi, Cdma, Photo, Workout };

// "cell", "wifi", "cdma", "photo" or "workout", for machine-readable output (never translated);
// empty for Unknown.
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
    // A photo's file name, as a FixTexts index; FixTexts::kNone without one.
    quint32 text = 0xFFFFFFFFu;

    bool hasAccuracy() const { return accuracy >= 0.0f; }
    bool hasConfidence() const { return confidence >= 0; }
    bool hasText() const { return text != 0xFFFFFFFFu; }

    // A database value as an accuracy: a finite number of at least 0 that a float holds;
    // anything else (NULL, text, bytes, negative, NaN, infinite) is unknown.
    static float accuracyFrom(Number value);
    // A database value as a confidence: a whole number from 0 to 32767; anything else is unknown.
    static qint16 confidenceFrom(Number value);

    friend bool operator==(const FixDetails &, const FixDetails &) = default;
};
