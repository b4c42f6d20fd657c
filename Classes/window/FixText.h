#pragma once

#include "core/FixDetails.h"

#include <QString>

// What a fix says of itself, for the user: its radio and how far off it may be, as in
// "Wi-Fi, ±65 m, confidence 70"; each part only when known, empty when none is.
QString fixDetailsText(const FixDetails &details);

// `text` as a tooltip shows it: as it is, or, where Qt would take it for rich text (a photo's
// file name is anyone's text), escaped inside a paragraph that keeps its line breaks.
QString plainToolTip(const QString &text);
