#include "FixText.h"

#include "core/FixTexts.h"

#include <QLocale>
#include <QTextDocument>

#include <cmath>

namespace {

QString sourceText(FixSource source)
{
    switch (source) {
    case FixSource::Cell:
        return qtTrId("FixSourceCell");
    case FixSource::Wifi:
        return qtTrId("FixSourceWifi");
    case FixSource::Cdma:
        return qtTrId("FixSourceCdma");
    case FixSource::Photo:
        return qtTrId("FixSourcePhoto");
    case FixSource::Workout:
        return qtTrId("FixSourceWorkout");
    case FixSource::Unknown:
        break;
    }
    return {};
}

// Whole metres; a tenth below ten metres, where it still says something.
QString metresText(float metres)
{
    const double m = metres;
    // 7.46 gives 7.5, while 8.0 gives 8 because rounding doesn't change it, and 65.4 gives 65.
    const int decimals = m < 10.0 && std::round(m) != m ? 1 : 0;
    return QLocale().toString(m, 'f', decimals);
}

} // namespace

QString fixDetailsText(const FixDetails &details)
{
    QStringList parts;
    if (const QString source = sourceText(details.source); !source.isEmpty())
        parts << source;
    if (details.hasText())
        parts << FixTexts::at(details.text);
    if (details.hasAccuracy())
        parts << qtTrId("FixAccuracy").arg(metresText(details.accuracy));
    if (details.hasConfidence())
        parts << qtTrId("FixConfidence").arg(QLocale().toString(int(details.confidence)));
    return parts.join(QStringLiteral(", "));
}

QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped()
        + QStringLiteral("</p>");
}
