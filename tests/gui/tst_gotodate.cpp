// Edit › Go to Date: the newest backup with fixes on the day shows it expanded and selected,
// loading backups on the way but never asking for a password; otherwise the status bar says
// why nothing was shown.

#include "GuiTestSupport.h"

#include "ConnectionBase.h"
#include "LocationSample.h"
#include "core/DateServices.h"
#include "window/DateJump.h"

#include <QAction>
#include <QInputDialog>
#include <QLocale>
#include <QMainWindow>
#include <QSettings>
#include <QStatusBar>

using namespace guitest;

namespace {

// Builds small backup roots, types dates into the window's DateJump and checks which day ends up
// selected, expanded and in view, or which message the status bar shows. The fixtures put two
// fixes on each day, spread over Anna, Bert and the locked Cleo. The tests find a backup's row by
// its device name, since they do not fix which of the backups is newer. The parser is also tested
// alone, under a default locale that is changed for the moment.
QList<fixtures::LocationRow> rowsOn(const QList<QDate> &days)
{
    QList<fixtures::LocationRow> rows;
    for (const QDate &d : days) {
        // Two fixes per day, the number of rows a found day must have. Midday keeps both well
        // clear of a change of date.
        for (int minute : {0, 30})
            rows.append({52.5, 13.4, timestampAt(d.year(), d.month(), d.day(), 12, minute)});
    }
    return rows;
}

// The four days differ from one another, and none is 25 December 2010, which a row below uses as a
// day without fixes.
const QDate kBoth(2010, 11, 5);
const QDate kAnnaOnly(2010, 11, 20);
const QDate kBertOnly(2011, 1, 15);
const QDate kLockedOnly(2010, 12, 10);

// Anna and Bert share a day and have one each of their own; the encrypted Cleo, still
// locked, has a day of her own.
struct Backups {
    // Holds the root the delegate is built on, so a test declares its Backups before its delegate.
    fixtures::BackupRootBuilder builder;
    explicit Backups(bool withLocked)
    {
        fixtures::BackupSpec anna;
        anna.info = {{QStringLiteral("Device Name"), QStringLiteral("Anna")}};
        anna.wifiRows = rowsOn({kBoth, kAnnaOnly});
        builder.addBackup(QStringLiteral("anna"), anna);
        fixtures::BackupSpec bert;
        bert.info = {{QStringLiteral("Device Name"), QStringLiteral("Bert")}};
        bert.wifiRows = rowsOn({kBoth, kBertOnly});
        builder.addBackup(QStringLiteral("bert"), bert);
        // Cleo is optional because a miss reads differently when a locked backup might still have
        // the day.
        if (withLocked) {
            fixtures::BackupSpec cleo;
            cleo.info = {{QStringLiteral("Device Name"), QStringLiteral("Cleo")}};
            cleo.wifiRows = rowsOn({kLockedOnly});
            // Filling the optional is what makes the backup encrypted. The tests never enter the
            // password, so Cleo has to stay locked.
            cleo.encryption.emplace();
            cleo.encryption->password = QByteArrayLiteral("secret");
            builder.addBackup(QStringLiteral("cleo"), cleo);
        }
    }
};

// The locale's short form with four digits for the year.
QString fullYearFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Without this check a format that already has yyyy would end up with eight of them. M/d/yy
    // becomes M/d/yyyy.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

// Gives the row of the first backup with that device name, or -1. Rows run from newest to oldest,
// so the smaller of two rows is the newer backup.
int rowOf(AppDelegate &delegate, const QString &device)
{
    for (quint64 row = 0; row < delegate.catalogue()->count(); ++row) {
        if (delegate.catalogue()->objectAtIndex(row)->deviceName() == device)
            return int(row);
    }
    return -1;
}

} // namespace

class TestGoToDate : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row too, so no window starts with settings stored by an earlier one.
    void init() { QSettings().clear(); }
    void goesToNewestBackupWithDay_data();
    void goesToNewestBackupWithDay();
    void dialogFromMenu();
    void localeForms_data();
    void localeForms();
    void dayShowsWithItsGroups_data();
    void dayShowsWithItsGroups();
};

void TestGoToDate::goesToNewestBackupWithDay_data()
{
    QTest::addColumn<bool>("withLocked");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("devices"); // any of them may be newer; empty: not found
    QTest::addColumn<QString>("message"); // the status bar's, when not found

    // The ISO form is the same in every locale, while the short form follows the one the test runs
    // under. The expected messages use the short form too.
    const auto iso = [](const QDate &d) { return d.toString(Qt::ISODate); };
    const auto local = [](const QDate &d) { return QLocale().toString(d, QLocale::ShortFormat); };
    QTest::newRow("ISO, one backup has the day")
        << true << iso(kAnnaOnly) << QStringList {"Anna"} << QString();
    QTest::newRow("short form, one backup has the day")
        << true << local(kBertOnly) << QStringList {"Bert"} << QString();
    QTest::newRow("short form with the year in full, spaces around")
        << false << QStringLiteral("  ") + QLocale().toString(kAnnaOnly, fullYearFormat())
        << QStringList {"Anna"} << QString();
    QTest::newRow("both have the day: the newer")
        << true << iso(kBoth) << QStringList {"Anna", "Bert"} << QString();
    QTest::newRow("no backup has it") << false << iso(QDate(2010, 12, 25)) << QStringList()
                                      << qtTrId("GoToDateNotFound").arg(local(QDate(2010, 12, 25)));
    // The day lies only in Cleo, which is not opened for the search. The message therefore has to
    // differ from the plain one for a day not found.
    QTest::newRow("only a locked backup has it: no password asked")
        << true << iso(kLockedOnly) << QStringList()
        << qtTrId("GoToDateNotFoundLocked").arg(local(kLockedOnly));
    // 30 February has the right form but is no day. This message repeats the typed text, as there
    // is no date to format.
    QTest::newRow("not a date") << false << QStringLiteral("2011-02-30") << QStringList()
                                << qtTrId("GoToDateInvalid").arg(QStringLiteral("2011-02-30"));
}

void TestGoToDate::goesToNewestBackupWithDay()
{
    QFETCH(bool, withLocked);
    QFETCH(QString, typed);
    QFETCH(QStringList, devices);
    QFETCH(QString, message);

    Backups backups(withLocked);
    AppDelegate delegate(backups.builder.root());
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();
    QTreeView *view = delegate.logView();
    // Something selected before, to be replaced.
    selectPaths(delegate, {QStringLiteral("0")});

    // An earlier message, which a day found replaces.
    QStatusBar *bar = delegate.window()->statusBar();
    bar->showMessage(qtTrId("GoToDateInvalid").arg(QStringLiteral("2011-13-45")));
    // No waiting is needed: when goTo() returns, the selection and the message are already in
    // place.
    const bool found = part<DateJump>(delegate, "dateJump")->goTo(typed);
    QCOMPARE(found, !devices.isEmpty());
    // A request for a password would show up here as an open modal dialog.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // Cleo must stay unloaded in every row that has it, also where the day is found in another
    // backup.
    if (withLocked) {
        const int locked = rowOf(delegate, QStringLiteral("Cleo"));
        QVERIFY(!delegate.catalogue()->objectAtIndex(quint64(locked))->isLoaded());
    }
    // For a day that is found the expected text is empty, so the earlier message must have gone.
    QCOMPARE(bar->currentMessage(), message);
    if (!found)
        return;
    // The first of the devices in the catalogue's order, newest first.
    int expected = -1;
    // Picks the smallest row among the devices: with Bert in row 0 and Anna in row 1, row 0 is
    // expected.
    for (const QString &device : devices) {
        const int row = rowOf(delegate, device);
        if (expected < 0 || row < expected)
            expected = row;
    }
    const QModelIndex current = view->currentIndex();
    // The first number of a row path is the backup's row in the catalogue.
    QCOMPARE(LogTreeModel::rowPath(current).first(), expected);
    QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList {current});
    // The day: its fixes fall on it in the local zone.
    QVERIFY(view->isExpanded(current));
    // The groups above must be open as well, or the expanded day would still be hidden.
    for (QModelIndex p = current.parent(); p.isValid(); p = p.parent())
        QVERIFY(view->isExpanded(p));
    QAbstractItemModel *model = modelOf(delegate);
    // Exactly the two fixes from rowsOn(). For the shared day this also shows that the other
    // backup's fixes are not mixed in.
    QCOMPARE(model->rowCount(current), 2);
    const QDate target = DateJump::parse(typed);
    for (int r = 0; r < 2; ++r) {
        const auto *fix = LogTreeModel::itemOf(model->index(r, 0, current))->asLocationSample();
        QVERIFY(fix);
        QCOMPARE(
            DateServices::dateFromTimestamp(fix->time().toDouble()).toLocalTime().date(), target);
    }
}

void TestGoToDate::dialogFromMenu()
{
    Backups backups(false);
    AppDelegate delegate(backups.builder.root());
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(delegate.window()));

    action(delegate, "goToDate")->trigger();
    QInputDialog *dialog = nullptr;
    // Polled, because the dialog need not exist yet when trigger() returns. The inner parentheses
    // allow the assignment within the condition.
    QTRY_VERIFY((dialog = delegate.window()->findChild<QInputDialog *>()) != nullptr);
    QVERIFY(dialog->labelText().contains(QDate::currentDate().toString(Qt::ISODate)));
    dialog->setTextValue(kBertOnly.toString(Qt::ISODate));
    dialog->accept();
    const QModelIndex current = delegate.logView()->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(LogTreeModel::rowPath(current).first(), rowOf(delegate, QStringLiteral("Bert")));
    // Backup, year, month and day make four levels; a shorter path would be a group and a longer
    // one a single fix.
    QCOMPARE(LogTreeModel::rowPath(current).size(), 4);
}

void TestGoToDate::localeForms_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date"); // invalid: not a date

    const QDate jan5(2011, 1, 5);
    const QDate jan1(2011, 1, 1);
    // A two-digit year belongs to this century: 11 is read as 2011, where Qt's date parsing takes
    // 1911 by default.
    QTest::newRow("en: short") << "en_US"
                               << "1/5/11" << jan5;
    QTest::newRow("en: short, leading zeros") << "en_US"
                                              << "01/05/11" << jan5;
    QTest::newRow("en: short, year in full") << "en_US"
                                             << "1/5/2011" << jan5;
    QTest::newRow("en: medium") << "en_US"
                                << "Jan 5, 2011" << jan5;
    QTest::newRow("en: medium, month in full") << "en_US"
                                               << "January 5, 2011" << jan5;
    QTest::newRow("en: medium, two-digit year") << "en_US"
                                                << "Jan 5, 11" << jan5;
    QTest::newRow("en: ISO") << "en_US"
                             << "2011-01-05" << jan5;
    // There is neither a month 13 nor a day 45, so no order of the numbers gives a date.
    QTest::newRow("en: no such month") << "en_US"
                                       << "13/45/11" << QDate();
    // The other locale's order is refused rather than guessed: 5.1.11 could mean 5 January or 1
    // May.
    QTest::newRow("en: German order") << "en_US"
                                      << "5.1.11" << QDate();
    QTest::newRow("de: short") << "de_DE"
                               << "05.01.11" << jan5;
    QTest::newRow("de: short, no leading zeros") << "de_DE"
                                                 << "1.1.11" << jan1;
    QTest::newRow("de: short, year in full") << "de_DE"
                                             << "1.1.2011" << jan1;
    QTest::newRow("de: medium") << "de_DE"
                                << "05.01.2011" << jan5;
    QTest::newRow("de: long without the weekday") << "de_DE"
                                                  << "5. Januar 2011" << jan5;
    QTest::newRow("de: month's short name") << "de_DE"
                                            << "5. Jan. 2011" << jan5;
    QTest::newRow("de: ISO") << "de_DE"
                             << "2011-01-05" << jan5;
    // The form is right but February has no 31st, and the date must not roll over into March.
    QTest::newRow("de: no such day") << "de_DE"
                                     << "31.2.2011" << QDate();
    QTest::newRow("de: English order") << "de_DE"
                                       << "1/5/11" << QDate();
}

void TestGoToDate::localeForms()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    // Copies the current default locale. It is put back before the comparison, which returns early
    // on failure and would leave the row's locale to later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    // parse() is given only the text, so the locale reaches it through the default.
    const QDate parsed = DateJump::parse(typed);
    QLocale::setDefault(before);
    QCOMPARE(parsed, date);
}

void TestGoToDate::dayShowsWithItsGroups_data()
{
    QTest::addColumn<int>("rows"); // the view's height in rows
    QTest::addColumn<int>("top"); // levels above the day in view: 3 with the backup, 0 none
    // Beneath the backup: 2010 and its months open (6 rows), then 2011, Jan, the day.
    QTest::newRow("all fit") << 24 << 3;
    // The backup, six rows of 2010, then 2011, January and the day make ten rows. A height of 24
    // holds them all, 6 holds just the last three, and 1 holds the day alone.
    QTest::newRow("the year and month fit") << 6 << 2;
    QTest::newRow("only the day fits") << 1 << 0;
}

void TestGoToDate::dayShowsWithItsGroups()
{
    QFETCH(int, rows);
    QFETCH(int, top);
    TwinBackups backups;
    AppDelegate delegate(backups.root());
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();
    QVERIFY(QTest::qWaitForWindowExposed(delegate.window()));
    QTreeView *view = delegate.logView();
    QAbstractItemModel *model = modelOf(delegate);
    // The first backup's 2010 open down to its days, so that the day's year is far below it,
    // and the second backup open whole beneath, so that the view can scroll past them.
    for (const char *path :
        {"0.0.0.0", "0.0.0.1", "0.0.1.0", "1.0.0.0.0", "1.0.0.1.0", "1.0.1.0.0", "1.1.0.0.0"})
        selectPaths(delegate, {QString::fromLatin1(path)});
    // Measured from a real row, since the height depends on style and font.
    const int rowHeight = view->visualRect(indexAt(model, QStringLiteral("0"))).height();
    // The view's height less its viewport's is what frame and header take up. Adding it makes the
    // viewport exactly that many rows high: with rows of 20 pixels, 6 rows give 120.
    view->setFixedHeight(rows * rowHeight + view->height() - view->viewport()->height());

    QVERIFY(part<DateJump>(delegate, "dateJump")->goTo(QStringLiteral("2011-01-15")));
    const QModelIndex day = view->currentIndex();
    QCOMPARE(LogTreeModel::rowPath(day).size(), 4);
    // Counts a row only when it is in view from top to bottom. Rectangles are relative to the
    // viewport and bottom() is the last pixel inside, so a row that just fits ends at height - 1.
    const auto inView = [&](const QModelIndex &index) {
        const QRect rect = view->visualRect(index);
        return rect.top() >= 0 && rect.bottom() < view->viewport()->height();
    };
    QVERIFY(inView(day));
    int level = 0;
    // Climbs from the day: level 1 is the month, 2 the year, 3 the backup. With top at 2, month
    // and year must be in view and the backup must not, so scrolling too little fails as well as
    // scrolling too far.
    for (QModelIndex above = day.parent(); above.isValid(); above = above.parent())
        QCOMPARE(inView(above), ++level <= top);
}

LB_GUI_TEST_MAIN(TestGoToDate)
#include "tst_gotodate.moc"
