#include "ConnectionBase.h"
#include "ListContainment.h"
#include "LocationSample.h"
#include "SampleInterval.h"
#include "TimeZoneGuard.h"
#include "core/DateServices.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

std::unique_ptr<LocationSample> makeSample(Number lat, Number lon, Number time)
{
    auto s = std::make_unique<LocationSample>();
    s->setLat(lat);
    s->setLon(lon);
    s->setTime(time);
    return s;
}

// Stores the coordinates as reals and the time as an integer. Tests that need another mix, or
// unset values, call the overload taking Number.
std::unique_ptr<LocationSample> makeSample(double lat, double lon, qint64 time)
{
    return makeSample(Number::fromReal(lat), Number::fromReal(lon), Number::fromInteger(time));
}

std::unique_ptr<SampleInterval> makeInterval(const QString &name)
{
    auto i = std::make_unique<SampleInterval>();
    i->setName(name);
    return i;
}

// A node that records whether it was asked, for the list containment's early stop.
class Probe final : public LogTreeItem {
public:
    explicit Probe(bool answer)
        : answer_(answer)
    { }
    quint64 count() override { return 0; }
    LogTreeItem *objectAtIndex(quint64) override { return nullptr; }
    bool isItemExpandable() const override { return false; }
    QString name() const override { return {}; }
    // Ignores its argument and gives the preset answer, so a test can pass nullptr and look only
    // at which nodes were asked. The counter is mutable because the method is const.
    bool indirectlyContains(const LogTreeItem *) const override
    {
        ++asked;
        return answer_;
    }
    void writeKML(KmlWriter &) override { }
    mutable int asked = 0;

private:
    bool answer_;
};

} // namespace

// The _data slots supply the rows for the test of the same name, and all the nodes are built
// inside the tests themselves, so no state passes from one test to another.
class TestTreeItems : public QObject {
    Q_OBJECT

private slots:
    void newInterval();
    void intervalWithChildren();
    void dayWithABlockOfSamples();
    void sampleEquality_data();
    void sampleEquality();
    void sampleAgainstOtherNodes();
    void listContainment();
    void sampleName_data();
    void sampleName();
    void descriptions();
    void fragments_data();
    void fragments();
};

void TestTreeItems::newInterval()
{
    SampleInterval interval, other;
    QCOMPARE(interval.count(), 0u);
    QVERIFY(!interval.isItemExpandable());
    // A new interval has a null name, which is stricter than an empty one.
    QVERIFY(interval.name().isNull());
    // A node contains itself. Another interval does not match, even once both have the same name,
    // and a null target is answered with false.
    QVERIFY(interval.indirectlyContains(&interval));
    QVERIFY(!interval.indirectlyContains(&other));
    QVERIFY(!interval.indirectlyContains(nullptr));
    interval.setName(QStringLiteral("2011"));
    other.setName(QStringLiteral("2011"));
    QVERIFY(!interval.indirectlyContains(&other));
}

void TestTreeItems::intervalWithChildren()
{
    auto year = makeInterval(QStringLiteral("2011"));
    auto month = makeInterval(QStringLiteral("Mar"));
    auto day = makeInterval(QStringLiteral("5"));
    auto first = makeSample(37.33, -122.03, 100);
    // Taken before the move. Ownership passes to the day, but the sample stays at its address, so
    // the pointer remains valid for the checks below.
    LocationSample *sample = first.get();
    day->addObject(std::move(first));
    QCOMPARE(day->count(), 1u);
    QVERIFY(day->isItemExpandable());
    QCOMPARE(day->objectAtIndex(0), sample);

    day->addObject(makeSample(37.34, -122.03, 200));
    QCOMPARE(day->objectAtIndex(0), sample); // kept in the order added
    // The day and month are handed over next, so their addresses have to be saved first.
    SampleInterval *dayNode = day.get();
    SampleInterval *monthNode = month.get();
    month->addObject(std::move(day));
    year->addObject(std::move(month));

    // Three levels down, by identity and by an equal sample elsewhere; nothing upwards.
    QVERIFY(year->indirectlyContains(sample));
    QVERIFY(year->indirectlyContains(makeSample(37.34, -122.03, 200).get()));
    QVERIFY(year->indirectlyContains(dayNode));
    // One second of difference is enough for no match, and in the next check a separate interval
    // with the same name "5" does not match either.
    QVERIFY(!year->indirectlyContains(makeSample(37.34, -122.03, 201).get()));
    QVERIFY(!year->indirectlyContains(makeInterval(QStringLiteral("5")).get()));
    QVERIFY(!dayNode->indirectlyContains(monthNode));
    QVERIFY(!sample->indirectlyContains(dayNode));
}

// A loaded day keeps its samples in one block: the same nodes, answers and fragment as samples
// added one by one, each at a stable address.
void TestTreeItems::dayWithABlockOfSamples()
{
    TimeZoneGuard tz("UTC");
    std::vector<LocationSample> block;
    auto single = makeInterval(QStringLiteral("5"));
    for (qint64 t : {100, 200, 300}) {
        // The block stores samples by value, so each one is copied out of its temporary. The
        // longitude moves with the time: t = 100 gives -122.03 + 0.1 = -121.93.
        block.push_back(*makeSample(37.33, -122.03 + t * 1e-3, t));
        block.back().setDetails({FixSource::Wifi, 65.0f, 70});
        single->addObject(makeSample(37.33, -122.03 + t * 1e-3, t));
    }
    SampleInterval day;
    day.setName(QStringLiteral("5"));
    day.setSamples(block);
    block.clear(); // the day holds its own copy

    QCOMPARE(day.count(), 3u);
    QVERIFY(day.isItemExpandable());
    // Collects the addresses in a first pass, so that the second pass can show that asking again
    // returns the same nodes.
    QList<LogTreeItem *> nodes;
    for (quint64 i = 0; i < day.count(); ++i)
        nodes << day.objectAtIndex(i);
    for (quint64 i = 0; i < day.count(); ++i) {
        QCOMPARE(day.objectAtIndex(i), nodes[i]); // the same node every time
        QCOMPARE(day.children()[i].get(), nodes[i]);
        const LocationSample *sample = nodes[i]->asLocationSample();
        QVERIFY(sample);
        QCOMPARE(sample->details(), (FixDetails {FixSource::Wifi, 65.0f, 70}));
        // The separately added samples never got these details, so equality must not depend on
        // them.
        QVERIFY(sample->isEqual(single->objectAtIndex(i)));
        QVERIFY(single->objectAtIndex(i)->indirectlyContains(sample));
        QVERIFY(day.indirectlyContains(single->objectAtIndex(i)));
    }
    // Putting the pointers into a set shows that the three indexes lead to three different nodes.
    QCOMPARE(QSet<LogTreeItem *>(nodes.begin(), nodes.end()).size(), 3);
    QVERIFY(day.indirectlyContains(&day));
    // The time matches the first sample, but that one has longitude -121.93, so this must not
    // count as contained.
    QVERIFY(!day.indirectlyContains(makeSample(37.33, -122.03, 100).get()));
    // Both days have the same name and equal samples, yet intervals compare by identity.
    QVERIFY(!day.indirectlyContains(single.get()));
    // The way of storing samples must not show in the output; the details set above must not
    // either.
    QCOMPARE(day.asKMLFragment(), single->asKMLFragment());

    // Added nodes come first, then the block.
    auto month = makeInterval(QStringLiteral("Mar"));
    LogTreeItem *added = single.get();
    month->addObject(std::move(single));
    // Fills the block after a child has been added, which leaves that child in place at index 0
    // and puts the sample at index 1.
    month->setSamples({*makeSample(1.0, 2.0, 400)});
    QCOMPARE(month->count(), 2u);
    QCOMPARE(month->objectAtIndex(0), added);
    QVERIFY(month->objectAtIndex(1)->asLocationSample()->isEqual(makeSample(1.0, 2.0, 400).get()));
}

void TestTreeItems::sampleEquality_data()
{
    QTest::addColumn<Number>("lat1");
    QTest::addColumn<Number>("time1");
    QTest::addColumn<Number>("lat2");
    QTest::addColumn<Number>("time2");
    QTest::addColumn<bool>("equal");
    const Number lat = Number::fromReal(37.33);

    QTest::newRow("same values") << lat << Number::fromInteger(300) << lat
                                 << Number::fromInteger(300) << true;
    // Numbers compare by value across kinds, so 300 equals 300.0, but nothing is truncated: 300.5
    // below differs from 300.
    QTest::newRow("integer and real time")
        << lat << Number::fromInteger(300) << lat << Number::fromReal(300.0) << true;
    QTest::newRow("integer and real latitude")
        << Number::fromInteger(37) << Number::fromInteger(300) << Number::fromReal(37.0)
        << Number::fromInteger(300) << true;
    QTest::newRow("time differs") << lat << Number::fromInteger(300) << lat
                                  << Number::fromInteger(301) << false;
    QTest::newRow("time differs by a fraction")
        << lat << Number::fromInteger(300) << lat << Number::fromReal(300.5) << false;
    QTest::newRow("latitude differs") << lat << Number::fromInteger(300) << Number::fromReal(37.34)
                                      << Number::fromInteger(300) << false;
    // An unset value is not the same as zero, although two unset values are equal to each other.
    QTest::newRow("null time and zero")
        << lat << Number() << lat << Number::fromInteger(0) << false;
    QTest::newRow("both unset") << Number() << Number() << Number() << Number() << true;
}

void TestTreeItems::sampleEquality()
{
    QFETCH(Number, lat1);
    QFETCH(Number, time1);
    QFETCH(Number, lat2);
    QFETCH(Number, time2);
    QFETCH(bool, equal);
    const Number lon = Number::fromReal(-122.03);
    const auto a = makeSample(lat1, lon, time1);
    const auto b = makeSample(lat2, lon, time2);

    // Equality is checked in both directions because the stored kinds of number may differ between
    // the two sides. For a sample, containing another node means being equal to it.
    QCOMPARE(a->isEqual(b.get()), equal);
    QCOMPARE(b->isEqual(a.get()), equal);
    QCOMPARE(a->indirectlyContains(b.get()), equal);
    QCOMPARE(b->indirectlyContains(a.get()), equal);
    // Equal samples need equal hashes, even when one holds 300 and the other 300.0. Unequal
    // samples may share a hash, so nothing is checked for them.
    if (equal)
        QCOMPARE(a->hash(), b->hash());
}

void TestTreeItems::sampleAgainstOtherNodes()
{
    const auto sample = makeSample(37.33, -122.03, 300);
    SampleInterval interval;
    // The paths lead nowhere, and the last check shows that comparing a sample with this node does
    // not make it load.
    ConnectionBase backup(QStringLiteral("Phone"), QStringLiteral("/nowhere/db"),
        QStringLiteral("/nowhere"), QDateTime(), QStringLiteral("/nowhere/p"));
    QVERIFY(sample->isEqual(sample.get()));
    QVERIFY(!sample->isEqual(&interval));
    QVERIFY(!sample->isEqual(&backup));
    QVERIFY(!sample->isEqual(nullptr));
    QVERIFY(!sample->indirectlyContains(&interval));
    QVERIFY(!sample->indirectlyContains(nullptr));
    QVERIFY(!backup.isLoaded());
}

void TestTreeItems::listContainment()
{
    const std::vector<std::unique_ptr<Probe>> none;
    QVERIFY(!indirectlyContains(none, nullptr));

    std::vector<std::unique_ptr<Probe>> list;
    list.push_back(std::make_unique<Probe>(true));
    list.push_back(std::make_unique<Probe>(true));
    // The first probe says yes, so the search stops there: it was asked once and the second one
    // not at all.
    QVERIFY(indirectlyContains(list, nullptr));
    QCOMPARE(list[0]->asked, 1);
    QCOMPARE(list[1]->asked, 0);

    std::vector<std::unique_ptr<Probe>> laterMatch;
    laterMatch.push_back(std::make_unique<Probe>(false));
    laterMatch.push_back(std::make_unique<Probe>(true));
    // A refusal must not end the search; the match is in second place.
    QVERIFY(indirectlyContains(laterMatch, nullptr));

    // The function also accepts a list of raw pointers. Using the refusing probe twice gives a
    // list without a match.
    std::vector<Probe *> noMatch {laterMatch[0].get(), laterMatch[0].get()};
    QVERIFY(!indirectlyContains(noMatch, nullptr));
}

void TestTreeItems::sampleName_data()
{
    QTest::addColumn<Number>("lat");
    QTest::addColumn<Number>("lon");
    QTest::addColumn<Number>("time");
    QTest::addColumn<QString>("name");
    const Number at090503 = Number::fromInteger(9 * 3600 + 5 * 60 + 3);

    QTest::newRow("example") << Number::fromReal(37.33) << Number::fromReal(-122.03) << at090503
                             << "9:05:03 37.330000 -122.030000";
    QTest::newRow("latitude first") << Number::fromReal(-33.5) << Number::fromReal(151.25)
                                    << at090503 << "9:05:03 -33.500000 151.250000";
    QTest::newRow("integers, real time")
        << Number::fromInteger(37) << Number::fromInteger(-122)
        << Number::fromReal(13 * 3600 + 0.75) << "13:00:00 37.000000 -122.000000";
    QTest::newRow("unset") << Number() << Number() << Number() << "0:00:00 0.000000 0.000000";
    // Beyond the quick path of the numbers, and a time the calendar cannot hold.
    QTest::newRow("huge and odd numbers")
        << Number::fromReal(1099511627776.0)
        << Number::fromReal(-std::numeric_limits<double>::infinity()) << at090503
        << "9:05:03 1099511627776.000000 -inf";
    QTest::newRow("time out of the calendar")
        << Number::fromReal(-0.0) << Number::fromReal(std::nan("")) << Number::fromReal(1e20)
        << " -0.000000 nan";
}

// In UTC and a German default locale, so that a localized number or time would show.
void TestTreeItems::sampleName()
{
    QFETCH(Number, lat);
    QFETCH(Number, lon);
    QFETCH(Number, time);
    QFETCH(QString, name);
    TimeZoneGuard tz("UTC");
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto sample = makeSample(lat, lon, time);
    const QString shown = sample->name();
    const QString timeText = sample->timeAsString();
    // The same bytes when written in a pass with one clock.
    DateServices::LocalClock clock;
    char buffer[LocationSample::kNameMax];
    const QString written = QString::fromLatin1(buffer, sample->writeName(buffer, clock) - buffer);
    const QString writtenTime
        = QString::fromLatin1(buffer, sample->writeTimeOfDay(buffer, clock) - buffer);
    QLocale::setDefault(previous);

    QCOMPARE(shown, name);
    QCOMPARE(timeText, name.section(QLatin1Char(' '), 0, 0));
    QCOMPARE(written, name);
    QCOMPARE(writtenTime, timeText);
}

void TestTreeItems::descriptions()
{
    TimeZoneGuard tz("UTC");
    const auto interval = makeInterval(QStringLiteral("Mär"));
    const auto sample = makeSample(-33.5, 151.25, 0);
    // The address is expected as plain lowercase hex without padding; the expected strings add the
    // "0x" themselves.
    const auto address = [](const void *p) { return QString::number(quintptr(p), 16); };
    QCOMPARE(interval->description(),
        QStringLiteral("SampleInterval:0x%1<Mär>").arg(address(interval.get())));
    QCOMPARE(sample->description(),
        QStringLiteral("LocationSample:0x%1<0:00:00 -33.500000 151.250000>")
            .arg(address(sample.get())));
}

void TestTreeItems::fragments_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("fragment");
    // KML puts longitude before latitude, the reverse of the order in a sample's name, and the
    // altitude is a fixed 0. The placemark's name is the time alone.
    const QByteArray placemark
        = "<Placemark><name>9:05:03</name><styleUrl>#white_arrow</styleUrl>\n"
          "<Point><coordinates>-122.030000,37.330000,0</coordinates></Point>"
          "</Placemark>";

    QTest::newRow("sample alone") << 0 << placemark;
    QTest::newRow("day with one sample")
        << 1 << "<Folder><name>5</name>\n" + placemark + "\n</Folder>";
    QTest::newRow("empty, unnamed group") << 2 << QByteArray("<Folder><name></name>\n</Folder>");
    // Expects "&", "<" and the apostrophe to be escaped at both folder levels, and children to be
    // written in the order they were added.
    QTest::newRow("nested, escaped names")
        << 3
        << "<Folder><name>a&amp;b&lt;c</name>\n<Folder><name>M&apos;s</name>\n" + placemark
            + "\n<Placemark><name>0:00:00</name><styleUrl>#white_arrow</styleUrl>\n"
              "<Point><coordinates>-0.500000,51.250000,0</coordinates></Point></Placemark>\n"
              "</Folder>\n</Folder>";
}

void TestTreeItems::fragments()
{
    QFETCH(int, which);
    QFETCH(QByteArray, fragment);
    TimeZoneGuard tz("UTC");
    const qint64 at090503 = 9 * 3600 + 5 * 60 + 3;

    std::unique_ptr<LogTreeItem> node;
    // The numbers correspond to the first column in fragments_data(), so a new row there needs a
    // case here. Without one, node stays null and is dereferenced below.
    switch (which) {
    case 0:
        node = makeSample(37.33, -122.03, at090503);
        break;
    case 1: {
        auto day = makeInterval(QStringLiteral("5"));
        day->addObject(makeSample(37.33, -122.03, at090503));
        node = std::move(day);
        break;
    }
    case 2:
        node = std::make_unique<SampleInterval>();
        break;
    case 3: {
        auto month = makeInterval(QStringLiteral("M's"));
        month->addObject(makeSample(37.33, -122.03, at090503));
        // 86400 seconds is exactly one day, so the time of day is 0:00:00 again; the date does not
        // appear in the fragment.
        month->addObject(makeSample(51.25, -0.5, 86400));
        auto year = makeInterval(QStringLiteral("a&b<c"));
        year->addObject(std::move(month));
        node = std::move(year);
        break;
    }
    }
    QCOMPARE(node->asKMLFragment(), fragment);
    QCOMPARE(node->asKMLFragment(), fragment); // nothing kept between calls
}

QTEST_GUILESS_MAIN(TestTreeItems)
#include "tst_treeitems.moc"
