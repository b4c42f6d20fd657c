#pragma once

#include "FixDetails.h"

#include <QString>

// What a fix says of itself, for the user: its radio and how far off it may be, as in
// "Wi-Fi, ±65 m, confidence 70"; each part only when known, empty when none is.
QString fixDetailsText(const FixDetails &details);
