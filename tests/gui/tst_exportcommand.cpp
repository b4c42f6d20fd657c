// The export command: its save sheet, the completion in its order (settings, document, open or
// error), the desktop opener's outcome, the file types, and the remembered settings.

#include "GuiTestSupport.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>

#include <sys/stat.h>
#include <unistd.h>

using namespace guitest;

// Drives the export command through a real AppDelegate and checks what each run leaves behind:
// stored settings, the written file, the opener's log, the status bar and any error box. Each test
// starts with empty settings, an empty opener log and a fresh delegate over new backups. Tests
// either open the command's own sheet and accept or reject it, or hand a dialog of their own
// straight to savePanelDidEnd(). A shell script first on PATH takes the place of xdg-open; it runs
// as a separate process, so an expected opening is polled for.
Q_DECLARE_METATYPE(ExportFormats::Format)

// Stands in for the desktop's opener, first on PATH: records the file it is given and exits
// with the status it is told.
class FakeOpener {
public:
    // Writes the script, makes it executable and puts its folder first on PATH. All of this goes
    // into the test process's own environment, which children started later inherit. The script's
    // folder lasts only as long as this object, so the object must outlive the tests that export.
    bool install()
    {
        const QString script = dir_.path() + QStringLiteral("/xdg-open");
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // Each call appends one line, so a file opened twice would show up as two entries. The
        // exit status is read from the environment at run time and is 0 when the variable is unset
        // or empty.
        file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$LB_TEST_OPENED\"\n"
                   "exit \"${LB_TEST_OPENER_STATUS:-0}\"\n");
        // Closing flushes the buffered text, which must be on disk before anything runs the
        // script.
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        qputenv("LB_TEST_OPENED", log().toLocal8Bit());
        // Put in front of the old value rather than in its place, so that other programs are still
        // found.
        qputenv("PATH", dir_.path().toLocal8Bit() + ':' + qgetenv("PATH"));
        return true;
    }
    // Counts for openers started afterwards; one already running has its own copy of the
    // environment.
    void setStatus(int status) { qputenv("LB_TEST_OPENER_STATUS", QByteArray::number(status)); }
    // The status goes back to 0 as well, or a failing row of openerOutcome() would carry over into
    // the next test.
    void clear()
    {
        QFile::remove(log());
        setStatus(0);
    }
    // No log means the script has not run, which reads as an empty list. Skipping empty parts
    // drops the piece after the final newline, so one call gives exactly one entry.
    QStringList opened() const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString log() const { return dir_.path() + QStringLiteral("/opened.log"); }
    QTemporaryDir dir_;
};

class TestExportCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void firstUseProposesDefaultsAndStoresThem();
    void cancelChangesNothing();
    void confirmStoresWritesAndOpens_data();
    void confirmStoresWritesAndOpens();
    void chosenTypeDecidesFormatAndExtension_data();
    void chosenTypeDecidesFormatAndExtension();
    void failedWriteShowsTheErrorAndOpensNothing();
    void otherUsersLinkIsRefused();
    void insideABackupIsRefused();
    void openerOutcome_data();
    void openerOutcome();
    void startFolderIsNeverTheWorkingFolder_data();
    void startFolderIsNeverTheWorkingFolder();
    void setterSkipsTheTextItHolds();
    void storedSettingsAreChecked_data();
    void storedSettingsAreChecked();
    void settingsPersistAcrossARestart();
    void keyboardAlone();

private:
    QFileDialog *openSheet();
    QString proposedName(QFileDialog *sheet) const;
    QString startFolder(QFileDialog *sheet) const;

    // One for the whole run: installed once in initTestCase() and only cleared between tests.
    FakeOpener opener_;
    // The folder expected as the default. A test that removes it must create it again, since the
    // others rely on it.
    QString documents_;
    // Declared before the delegate and so destroyed after it, because the delegate is built on
    // this root.
    std::unique_ptr<TwinBackups> backups_;
    // Replaced in the middle of a test to imitate a restart on the same backups.
    std::unique_ptr<AppDelegate> delegate_;
};

namespace {

// Reads through a new QSettings each time, so the answer is what is stored and not a text the
// delegate holds in memory.
QVariant stored(const QString &key)
{
    return QSettings().value(key);
}

// Gives the first visible descendant of the type, or nullptr. The visibility test passes over
// dialogs that are finished but still children of the window, such as the sheet of an earlier
// export.
template <typename T> T *visibleChild(QWidget *window)
{
    for (T *child : window->findChildren<T *>()) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

} // namespace

void TestExportCommand::initTestCase()
{
    QVERIFY(opener_.install());
    const QStringList documents
        = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    QVERIFY(!documents.isEmpty());
    // With a single location first and last are the same; where there are several, the tests
    // expect the last one as the default.
    documents_ = documents.last();
    // The folder has to exist: without it the sheet starts in the home folder, as the rows without
    // Documents show.
    QVERIFY(QDir().mkpath(documents_));
}

void TestExportCommand::init()
{
    // Cleared before the delegate is built, so that it cannot pick up a value left by the previous
    // test or row.
    QSettings().clear();
    opener_.clear();
    backups_ = std::make_unique<TwinBackups>();
    delegate_ = std::make_unique<AppDelegate>(backups_->root());
    delegate_->applicationDidFinishLaunching();
}

void TestExportCommand::cleanup()
{
    // The delegate goes first, while the root it was built on still exists.
    delegate_.reset();
    backups_.reset();
}

void TestExportCommand::cleanupTestCase() { }

// Returns the sheet the command opened, or nullptr if none is visible. doExport() returns with the
// sheet still open, so the caller has to finish it with accept() or reject().
QFileDialog *TestExportCommand::openSheet()
{
    delegate_->doExport();
    return visibleChild<QFileDialog>(delegate_->window());
}

QString TestExportCommand::proposedName(QFileDialog *sheet) const
{
    // value(0) gives an empty text when nothing is selected, so the caller's comparison fails
    // where first() would be undefined.
    return QFileInfo(sheet->selectedFiles().value(0)).fileName();
}

QString TestExportCommand::startFolder(QFileDialog *sheet) const
{
    return sheet->directory().absolutePath();
}

// Nothing is stored at the start, so everything the sheet shows must be a default. Rejecting it
// must keep those defaults in the settings while no file is written and nothing is opened.
void TestExportCommand::firstUseProposesDefaultsAndStoresThem()
{
    QFileDialog *sheet = openSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->acceptMode(), QFileDialog::AcceptSave);
    // The desktop's own dialog where there is one; offscreen, Qt's.
    QVERIFY(!sheet->testOption(QFileDialog::DontUseNativeDialog));
    // A type per format, in the table's order; KML, the window's own document, first and chosen.
    QStringList filters;
    for (const ExportFormats::FormatEntry &e : ExportFormats::formats())
        filters << ExportFormats::fileDialogFilter(e.format);
    QCOMPARE(sheet->nameFilters(), filters);
    QVERIFY(sheet->nameFilters().first().endsWith(QLatin1String("(*.kml)")));
    QCOMPARE(sheet->selectedNameFilter(), filters.first());
    QCOMPARE(startFolder(sheet), documents_);
    QCOMPARE(proposedName(sheet), QStringLiteral("iOS Locations.kml"));
    // The first read of the run writes both back, before the user decides.
    QCOMPARE(stored("exportDir").toString(), documents_);
    QCOMPARE(stored("exportName").toString(), QStringLiteral("iOS Locations.kml"));

    sheet->reject();
    QCOMPARE(stored("exportDir").toString(), documents_);
    QCOMPARE(stored("exportName").toString(), QStringLiteral("iOS Locations.kml"));
    QVERIFY(!QFile::exists(documents_ + QStringLiteral("/iOS Locations.kml")));
    QVERIFY(opener_.opened().isEmpty());
}

void TestExportCommand::cancelChangesNothing()
{
    QTemporaryDir folder;
    // Both stored values differ from the defaults, so the checks at the end would notice a reset
    // to the default as well as the new name.
    QSettings().setValue(QStringLiteral("exportDir"), folder.path());
    QSettings().setValue(QStringLiteral("exportName"), QStringLiteral("old.kml"));
    // With a backup selected, an export that went ahead by mistake would have something to write.
    selectPaths(*delegate_, {"0"});

    QFileDialog *sheet = openSheet();
    QVERIFY(sheet);
    QCOMPARE(startFolder(sheet), folder.path());
    QCOMPARE(proposedName(sheet), QStringLiteral("old.kml"));
    sheet->selectFile(QStringLiteral("new.kml"));
    sheet->reject();
    // Any code but 1 cancels as well.
    delegate_->savePanelDidEnd(sheet, 2, nullptr);

    QCOMPARE(stored("exportDir").toString(), folder.path());
    QCOMPARE(stored("exportName").toString(), QStringLiteral("old.kml"));
    QVERIFY(QDir(folder.path()).isEmpty());
    QVERIFY(opener_.opened().isEmpty());
}

void TestExportCommand::confirmStoresWritesAndOpens_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("kml name") << "trip.kml"
                              << "trip.kml";
    QTest::newRow("no extension") << "trip"
                                  << "trip.kml";
    // A foreign extension stays part of the name and the right one is added behind it: trip.txt
    // becomes trip.txt.kml, not trip.kml.
    QTest::newRow("another extension") << "trip.txt"
                                       << "trip.txt.kml";
    // Extensions are matched without regard to case, so Trip.KML stays as typed and does not
    // become Trip.KML.kml.
    QTest::newRow("upper-case extension") << "Trip.KML"
                                          << "Trip.KML";
}

void TestExportCommand::confirmStoresWritesAndOpens()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QTemporaryDir folder;
    const QString path = folder.path() + QLatin1Char('/') + written;
    selectPaths(*delegate_, {"1.0.1", "0.1.0.0"});

    QFileDialog *sheet = openSheet();
    QVERIFY(sheet);
    // The folder comes first, because selectFile() takes a bare name as one in the dialog's
    // current folder.
    sheet->setDirectory(folder.path());
    sheet->selectFile(typed);
    // QFileDialog declares accept() protected while QDialog has it public, so the call compiles
    // only through the base class. It is virtual, so the file dialog's own version still runs.
    static_cast<QDialog *>(sheet)->accept(); // as the Save button does

    QCOMPARE(stored("exportDir").toString(), folder.path());
    // The stored name is the one written, not the one typed: for trip the settings hold trip.kml.
    QCOMPARE(stored("exportName").toString(), written);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray document = file.readAll();
    QVERIFY(document.startsWith("<?xml"));
    QVERIFY(document.contains("</kml>"));
    // The opener's log is polled because the script runs in its own process. The document was
    // complete as soon as accept() returned, which is why the checks above do not wait.
    QTRY_COMPARE(opener_.opened(), QStringList {path});
    // The name as typed must not exist beside the written one, for example trip next to trip.kml.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList {written});

    // The next sheet starts there.
    QFileDialog *next = openSheet();
    // A new dialog is required, not the finished one shown again, so the values below come from
    // the settings and not from old widget state.
    QVERIFY(next && next != sheet);
    QCOMPARE(startFolder(next), folder.path());
    QCOMPARE(proposedName(next), written);
    next->reject();
}

void TestExportCommand::chosenTypeDecidesFormatAndExtension_data()
{
    // A test data column needs a type known to QVariant, hence the metatype declaration at the
    // top.
    QTest::addColumn<ExportFormats::Format>("format");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // One row for each entry of the table, so a format added there is tested without a change
    // here.
    for (const ExportFormats::FormatEntry &e : ExportFormats::formats()) {
        QTest::addRow("%s", e.name)
            << e.format << "trip" << QStringLiteral("trip.") + QLatin1String(e.extension);
    }
    // The chosen type decides, not the typed extension: .kml is foreign to GPX, so trip.kml
    // becomes trip.kml.gpx.
    QTest::newRow("GPX typed with KML's extension") << ExportFormats::Format::Gpx << "trip.kml"
                                                    << "trip.kml.gpx";
    // This format also uses .kml, and the match ignores case, so trip.KML is left alone.
    QTest::newRow("KML with times keeps .kml") << ExportFormats::Format::KmlTimes << "trip.KML"
                                               << "trip.KML";
}

// The type chosen in the sheet writes its format with its extension, and is the next sheet's.
void TestExportCommand::chosenTypeDecidesFormatAndExtension()
{
    QFETCH(ExportFormats::Format, format);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QTemporaryDir folder;
    selectPaths(*delegate_, {"1.0.1", "0.1.0.0"});
    // Built from the same selection and catalogue that the export uses, so the file can be
    // compared byte for byte. This relies on document() giving the same bytes for the same input,
    // so a writer that put the current time into its output would break the test.
    const QByteArray expected
        = ExportFormats::document(format, delegate_->selectedObjects(), delegate_->catalogue());

    QFileDialog *sheet = openSheet();
    QVERIFY(sheet);
    sheet->setDirectory(folder.path());
    sheet->selectNameFilter(ExportFormats::fileDialogFilter(format));
    sheet->selectFile(typed);
    static_cast<QDialog *>(sheet)->accept(); // as the Save button does

    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList {written});
    QFile file(folder.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    // The setting holds the format's name from the table, not the number of the enum value.
    QCOMPARE(stored("exportFormat").toString(), QLatin1String(ExportFormats::entry(format).name));
    QCOMPARE(stored("exportName").toString(), written);
    QTRY_COMPARE(opener_.opened(), QStringList {folder.filePath(written)});

    // Remembered: the next sheet, also after a restart, shows that type and that name.
    delegate_ = std::make_unique<AppDelegate>(backups_->root());
    // The new delegate was built before the assignment destroyed the old one. The two share the
    // backup root but no sheet, so the type and name checked below have to come from the settings.
    delegate_->applicationDidFinishLaunching();
    QFileDialog *next = openSheet();
    QVERIFY(next);
    QCOMPARE(next->selectedNameFilter(), ExportFormats::fileDialogFilter(format));
    QCOMPARE(proposedName(next), written);
    next->reject();
}

// Calls savePanelDidEnd() directly, because accepting a Qt file dialog on the name of an existing
// folder enters that folder instead of finishing.
void TestExportCommand::failedWriteShowsTheErrorAndOpensNothing()
{
    QTemporaryDir folder;
    // The chosen name is taken by a folder, so the document cannot be written there.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("trip.kml")));
    const QString path = folder.path() + QStringLiteral("/trip.kml");
    selectPaths(*delegate_, {"0.0"});
    delegate_->window()->show();

    QFileDialog panel;
    // Qt's own dialog, so that the selected path does not depend on a desktop's. The test never
    // shows it and only uses it to carry the path.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setDirectory(folder.path());
    panel.selectFile(QStringLiteral("trip.kml"));
    // Makes sure of the setup: if the dialog resolved the name differently, the handler would be
    // tried on some other path.
    QCOMPARE(panel.selectedFiles(), QStringList {path});
    // What an earlier export left in the status bar is not left beside this failure.
    QStatusBar *bar = delegate_->window()->statusBar();
    bar->showMessage(qtTrId("ExportNotOpened").arg(QStringLiteral("/earlier.kml")));
    delegate_->savePanelDidEnd(&panel, 1, nullptr);

    QCOMPARE(bar->currentMessage(), QString());
    // Folder and name are stored although the write fails, so the next sheet starts from the
    // user's choice. The end of the test checks that.
    QCOMPARE(stored("exportDir").toString(), folder.path());
    QCOMPARE(stored("exportName").toString(), QStringLiteral("trip.kml"));
    QVERIFY(opener_.opened().isEmpty());
    auto *box = visibleChild<QMessageBox>(delegate_->window());
    QVERIFY(box);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QVERIFY2(box->text().contains(path), qPrintable(box->text()));
    // Dismisses the window-modal box before the next sheet is opened on the same window.
    box->buttons().first()->click();

    QFileDialog *next = openSheet();
    QVERIFY(next);
    QCOMPARE(startFolder(next), folder.path());
    QCOMPARE(proposedName(next), QStringLiteral("trip.kml"));
    next->reject();
}

// The same rule and text as the command line's: another user's link in a sticky folder that
// everyone may write to is not followed.
void TestExportCommand::otherUsersLinkIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("giving a link to another user needs root");
    QTemporaryDir folder;
    const QString victim = folder.filePath(QStringLiteral("mine.kml"));
    QVERIFY(fixtures::writeFile(victim, "mine"));
    const QString shared = folder.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    // The leading 1 in 01777 is the sticky bit and 777 lets everyone write. QDir::mkdir() gives
    // neither, hence the separate call.
    QCOMPARE(::chmod(QFile::encodeName(shared), 01777), 0);
    const QString link = shared + QStringLiteral("/trip.kml");
    QVERIFY(QFile::link(victim, link));
    // lchown() changes the link itself, where chown() would follow it and give mine.kml away. The
    // id only has to differ from root's, under which this test runs.
    QCOMPARE(::lchown(QFile::encodeName(link), 65534, 65534), 0);
    selectPaths(*delegate_, {"0.0"});
    delegate_->window()->show();

    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setDirectory(shared);
    panel.selectFile(QStringLiteral("trip.kml"));
    delegate_->savePanelDidEnd(&panel, 1, nullptr);

    QVERIFY(opener_.opened().isEmpty());
    auto *box = visibleChild<QMessageBox>(delegate_->window());
    QVERIFY(box);
    QCOMPARE(
        box->text(), link + QStringLiteral(": refusing to follow a link owned by another user"));
    box->buttons().first()->click();
    // The old content shows that the link was not followed; that the link is still there shows
    // that it was not replaced by a new file either.
    QFile mine(victim);
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("mine"));
    QVERIFY(QFileInfo(link).isSymLink());
}

// The same rule and text as the command line's: nothing is written inside a backup of the
// catalogue's, here through a link to its folder.
void TestExportCommand::insideABackupIsRefused()
{
    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("anna"));
    // The folder given to the dialog lies outside the backup root by its name alone. Only
    // resolving the link shows that a file there would land in the backup.
    QVERIFY(QFile::link(backups_->root() + QStringLiteral("/anna"), link));
    // Hidden entries are listed too, so that a temporary file left behind would be noticed in the
    // comparison at the end.
    const QStringList before = QDir(link).entryList(QDir::AllEntries | QDir::Hidden);
    selectPaths(*delegate_, {"0.0"});
    delegate_->window()->show();

    QFileDialog panel;
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setDirectory(link);
    panel.selectFile(QStringLiteral("trip.kml"));
    // Taken from the dialog, since the message is expected to quote the path just as the dialog
    // reports it.
    const QString path = panel.selectedFiles().value(0);
    delegate_->savePanelDidEnd(&panel, 1, nullptr);

    QVERIFY(opener_.opened().isEmpty());
    auto *box = visibleChild<QMessageBox>(delegate_->window());
    QVERIFY(box);
    QCOMPARE(box->text(), path + QStringLiteral(": refusing to write inside the backup anna"));
    box->buttons().first()->click();
    QCOMPARE(QDir(link).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void TestExportCommand::openerOutcome_data()
{
    QTest::addColumn<int>("status"); // the opener's exit status; -1: no opener on PATH
    QTest::addColumn<bool>("complaint");
    QTest::newRow("opened") << 0 << false;
    // A status other than 0 counts as not opened, even though the opener itself was found and ran.
    QTest::newRow("no application for the file") << 3 << true;
    QTest::newRow("no opener installed") << -1 << true;
}

void TestExportCommand::openerOutcome()
{
    QFETCH(int, status);
    QFETCH(bool, complaint);
    QTemporaryDir folder, emptyPath;
    // The full value, with the script's folder in front, so restoring it brings the fake opener
    // back for later tests.
    const QByteArray path = qgetenv("PATH");
    // With an empty folder as the whole PATH, neither the script nor a real xdg-open can be found.
    if (status < 0)
        qputenv("PATH", emptyPath.path().toLocal8Bit());
    else
        opener_.setStatus(status);
    const QString file = folder.path() + QStringLiteral("/trip.kml");
    QStatusBar *bar = delegate_->window()->statusBar();
    // An earlier export's complaint, replaced by this one's outcome.
    bar->showMessage(qtTrId("ExportNotOpened").arg(QStringLiteral("/earlier.kml")));
    selectPaths(*delegate_, {"0"});

    QFileDialog *sheet = openSheet();
    QVERIFY(sheet);
    sheet->setDirectory(folder.path());
    sheet->selectFile(QStringLiteral("trip.kml"));
    static_cast<QDialog *>(sheet)->accept();
    // Restored before the comparisons, which leave the function when they fail and would pass the
    // empty PATH on to later tests. This relies on accept() having looked for the opener already.
    qputenv("PATH", path);

    if (complaint) {
        QTRY_COMPARE(bar->currentMessage(), qtTrId("ExportNotOpened").arg(file));
    } else {
        // Success shows no message that could be waited for. So the script's log is awaited first,
        // then 50 ms leave time for its exit status to arrive, and only then must the bar be
        // empty, with the earlier complaint gone too.
        QTRY_COMPARE(opener_.opened(), QStringList {file});
        QTest::qWait(50);
        QCOMPARE(bar->currentMessage(), QString());
    }
    // The file stays either way.
    QVERIFY(QFileInfo(file).isFile());
}

void TestExportCommand::startFolderIsNeverTheWorkingFolder_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<bool>("documentsExist");
    QTest::addColumn<bool>("expectHome"); // else Documents

    QTest::newRow("remembered folder is gone")
        << QVariant(QStringLiteral("/nonexistent/lb-folder")) << true << false;
    // The test program's own path certainly exists and is a file, so a check for mere existence
    // would not pass this row.
    QTest::newRow("remembered folder is a file")
        << QVariant(QCoreApplication::applicationFilePath()) << true << false;
    // Two elements on purpose: QVariant turns a list of one into a plain text, but not a list of
    // two.
    QTest::newRow("remembered value is not a text")
        << QVariant(QStringList {QStringLiteral("a"), QStringLiteral("b")}) << true << false;
    QTest::newRow("first run without Documents") << QVariant() << false << true;
    QTest::newRow("remembered folder is gone, no Documents")
        << QVariant(QStringLiteral("/nonexistent/lb-folder")) << false << true;
}

void TestExportCommand::startFolderIsNeverTheWorkingFolder()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, documentsExist);
    QFETCH(bool, expectHome);
    // init() has already launched the delegate, so a value set here counts only because the folder
    // is first read when the sheet opens. Inside this function the fetched variable hides the
    // stored() helper.
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("exportDir"), stored);
    if (!documentsExist)
        QVERIFY(QDir(documents_).removeRecursively());

    QFileDialog *sheet = openSheet();
    QVERIFY(sheet);
    const QString start = startFolder(sheet);
    sheet->reject();
    // The folder is created again before the comparisons, which return early on failure; later
    // tests need it.
    QVERIFY(QDir().mkpath(documents_));
    QCOMPARE(start, expectHome ? QDir::homePath() : documents_);
    // Guards against an empty folder text, which QDir takes for the working folder.
    QVERIFY(start != QDir::currentPath());
}

void TestExportCommand::setterSkipsTheTextItHolds()
{
    // This first read makes the delegate hold both texts and write them back. The values set next
    // go past it, so the settings later show whether a setter wrote anything.
    const QString dir = delegate_->exportDir();
    const QString name = delegate_->exportName();
    QSettings().setValue(QStringLiteral("exportDir"), QStringLiteral("/elsewhere"));
    QSettings().setValue(QStringLiteral("exportName"), QStringLiteral("other.kml"));

    // The very text held: nothing is written.
    delegate_->setExportDir(dir);
    delegate_->setExportName(name);
    QCOMPARE(stored("exportDir").toString(), QStringLiteral("/elsewhere"));
    QCOMPARE(stored("exportName").toString(), QStringLiteral("other.kml"));

    // An equal text of its own counts as a change.
    delegate_->setExportDir(QString(dir.constData(), dir.size()));
    // Building a QString from pointer and length copies the characters into a new buffer. The
    // setters therefore have to compare the shared data, not the content: dir and name themselves
    // are skipped above, while equal copies of them are written.
    delegate_->setExportName(QString(name.constData(), name.size()));
    QCOMPARE(stored("exportDir").toString(), dir);
    QCOMPARE(stored("exportName").toString(), name);
}

void TestExportCommand::storedSettingsAreChecked_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("read"); // "<documents>": the Documents folder
    const QString name = QStringLiteral("exportName");
    const QString dir = QStringLiteral("exportDir");
    // Only the last part of a path is kept, so ../../x.kml gives x.kml and the name cannot lead
    // out of the export folder.
    QTest::newRow("a relative path as the name")
        << name << QVariant(QStringLiteral("../../x.kml")) << QStringLiteral("x.kml");
    QTest::newRow("an absolute path as the name")
        << name << QVariant(QStringLiteral("/etc/cron.d/x.kml")) << QStringLiteral("x.kml");
    // The last part of a/.. is "..", which names a folder and not a file, so the default is used.
    QTest::newRow("a name that is only \"..\"")
        << name << QVariant(QStringLiteral("a/..")) << QStringLiteral("iOS Locations.kml");
    QTest::newRow("a list as the name")
        << name << QVariant(QStringList {QStringLiteral("a.kml"), QStringLiteral("b.kml")})
        << QStringLiteral("iOS Locations.kml");
    // The length is given because the first byte is zero, where a plain C string would already
    // end.
    QTest::newRow("bytes as the name")
        << name << QVariant(QByteArray("\x00\x01", 2)) << QStringLiteral("iOS Locations.kml");
    QTest::newRow("a list as the folder")
        << dir << QVariant(QStringList {QStringLiteral("/a"), QStringLiteral("/b")})
        << QStringLiteral("<documents>");
}

// A stored value of the wrong kind counts as none, and the default is what is written back.
void TestExportCommand::storedSettingsAreChecked()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, read);
    if (read == QLatin1String("<documents>"))
        read = documents_;
    // Stored before this test's first read, because afterwards the delegate would answer with the
    // text it holds.
    QSettings().setValue(key, value);
    const QString got
        = key == QLatin1String("exportName") ? delegate_->exportName() : delegate_->exportDir();
    QCOMPARE(got, read);
    // Reading also repairs the setting: once ../../x.kml has been read, the settings hold x.kml.
    QCOMPARE(stored(key), QVariant(read));
}

void TestExportCommand::settingsPersistAcrossARestart()
{
    QTemporaryDir folder;
    selectPaths(*delegate_, {"0"});
    QFileDialog *sheet = openSheet();
    QVERIFY(sheet);
    sheet->setDirectory(folder.path());
    sheet->selectFile(QStringLiteral("persist.kml"));
    static_cast<QDialog *>(sheet)->accept(); // as the Save button does
    QTRY_COMPARE(opener_.opened().size(), 1);
    // Called before the second process starts, so that anything written only at the end is in
    // place when that process reads.
    delegate_->applicationWillTerminate();

    // A new process of the same user reads them back.
    QProcess next;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LB_TEST_KEEP_HOME"), QStringLiteral("1"));
    next.setProcessEnvironment(environment);
    // The second process is this test program again, started with an option that makes it print
    // the settings it reads.
    next.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print-settings")});
    QVERIFY(next.waitForFinished());
    QCOMPARE(next.exitCode(), 0);
    const QStringList lines
        = QString::fromLocal8Bit(next.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Only the first two lines count, the folder and then the name; splitting also leaves a piece
    // after the last newline.
    QCOMPARE(lines.mid(0, 2), (QStringList {folder.path(), QStringLiteral("persist.kml")}));
}

void TestExportCommand::keyboardAlone()
{
    QTemporaryDir folder;
    // The folder is preset, so that only the name has to be typed in the sheet.
    QSettings().setValue(QStringLiteral("exportDir"), folder.path());
    QMainWindow *window = delegate_->window();
    window->show();
    // The checks of the active window and of the focus below mean something only once this window
    // is active.
    QVERIFY(QTest::qWaitForWindowActive(window));

    // No row is current at first: Down selects the first backup, the next Down the second;
    // open it, extend the selection to its first year.
    QWidget *tree = delegate_->logView();
    QVERIFY(!delegate_->logView()->currentIndex().isValid());
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(delegate_->selectedObjects(),
        std::optional<NodeList>(NodeList {nodeAt(modelOf(*delegate_), QStringLiteral("0"))}));
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Right);
    QTest::keyClick(tree, Qt::Key_Down, Qt::ShiftModifier);
    // The backup covers its own year, so two selected rows are reported as one object and nothing
    // would be exported twice.
    const NodeList backupOnly {nodeAt(modelOf(*delegate_), QStringLiteral("1"))};
    QCOMPARE(delegate_->selectedObjects(), std::optional<NodeList>(backupOnly));

    QTest::keyClick(tree, Qt::Key_E, Qt::ControlModifier);
    // The sheet is there as soon as the key event returns; only its activation takes time and is
    // waited for.
    QFileDialog *sheet = visibleChild<QFileDialog>(window);
    QVERIFY(sheet);
    QTRY_COMPARE(QApplication::activeWindow(), sheet);
    // The name field must have the focus without a click or a Tab, or the keyboard alone would not
    // be enough.
    QWidget *field = QApplication::focusWidget();
    QVERIFY(qobject_cast<QLineEdit *>(field));
    // Selects the proposed name, so that the typed one replaces it instead of being added to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("walk"));
    QTest::keyClick(field, Qt::Key_Return);

    const QString path = folder.path() + QStringLiteral("/walk.kml");
    QVERIFY(QFile::exists(path));
    QTRY_COMPARE(opener_.opened(), QStringList {path});
}

LB_GUI_TEST_MAIN(TestExportCommand)
#include "tst_exportcommand.moc"
