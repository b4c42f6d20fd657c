// Encrypted backups in the window: the password is asked once the view's question is over,
// or before an export loads the backup; again after a wrong one, once per backup per run;
// Cancel leaves the backup locked.
#include "GuiTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QTimer>
#include <QTreeView>

#include <functional>

using namespace guitest;

namespace {

// The ö takes two bytes in UTF-8, so the typed text and the key the fixture derives agree only if
// both sides encode it alike.
const QString kPassword = QStringLiteral("Kennwört");

// Answers each password dialog as it comes, a null text cancelling; keeps what was asked.
class Answerer {
public:
    // The first look is queued, not made here, so the object can be created before the call that
    // opens the dialog. The timers capture this without a context object, so an Answerer has to
    // live until its last answer is given, and the list must hold at least one.
    explicit Answerer(QStringList answers)
        : answers_(std::move(answers))
    {
        QTimer::singleShot(0, [this] { answer(); });
    }
    QStringList labels;
    bool echoHidden = true;

private:
    // Runs inside the dialog's own event loop. While no input dialog is up it tries again every 10
    // ms; once one is, it uses up one answer and queues another look only while answers remain, so
    // takeFirst never meets a list emptied by an earlier dialog.
    void answer()
    {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, [this] { answer(); });
            return;
        }
        echoHidden = echoHidden && dialog->textEchoMode() == QLineEdit::Password;
        labels << dialog->labelText();
        const QString text = answers_.takeFirst();
        // A null QString cancels, while an empty but non-null text would be typed and accepted.
        if (text.isNull()) {
            dialog->reject();
        } else {
            dialog->setTextValue(text);
            dialog->accept();
        }
        if (!answers_.isEmpty())
            QTimer::singleShot(10, [this] { answer(); });
    }
    QStringList answers_;
};

// Takes the file URLs that would otherwise go to the desktop's own handler. QDesktopServices calls
// the slot by its name, hence Q_OBJECT and the slots section.
class UrlSink : public QObject {
    Q_OBJECT
public slots:
    void openFile(const QUrl &) { }
};

} // namespace

class TestPasswordPrompt : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void expandingAsks_data();
    void expandingAsks();
    void exportAsksFirst();

private:
    fixtures::BackupRootBuilder root_;
    std::unique_ptr<AppDelegate> delegate_;
    // Taken from the catalogue of the current delegate, so it is good only between init and
    // cleanup.
    ConnectionBase *backup_ = nullptr;
    QString name_;
    QString shown_;
    UrlSink sink_;
};

// Runs before each data row, so a backup unlocked by one row is locked again for the next. The
// backup is added before the delegate is built on the same root.
void TestPasswordPrompt::init()
{
    fixtures::BackupSpec locked;
    locked.info = {{QStringLiteral("Device Name"), QStringLiteral("Locked")}};
    locked.wifiRows = fourDays();
    locked.encryption.emplace();
    locked.encryption->password = kPassword.toUtf8();
    root_.addBackup(QStringLiteral("locked"), locked);
    delegate_ = std::make_unique<AppDelegate>(root_.root());
    delegate_->applicationDidFinishLaunching();
    delegate_->window()->show();
    backup_ = delegate_->catalogue()->objectAtIndex(0);
    // Kept from before the password is given, because loading appends to the name.
    name_ = backup_->name();
    // The window sets the device name apart as an isolated run.
    shown_ = QChar(0x2068) + QStringLiteral("Locked") + QChar(0x2069)
        + name_.mid(QStringLiteral("Locked").size());
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink_, "openFile");
}

// The handler goes first, so no URL reaches the sink while the delegate is being torn down.
void TestPasswordPrompt::cleanup()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    delegate_.reset();
}

// The second row's first answer differs from the password just in the case of its first letter, so
// it checks that case counts.
void TestPasswordPrompt::expandingAsks_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("unlocked");
    QTest::newRow("right at once") << QStringList {kPassword} << true;
    QTest::newRow("wrong, then right")
        << QStringList {QStringLiteral("kennwört"), kPassword} << true;
    QTest::newRow("cancel") << QStringList {QString()} << false;
    QTest::newRow("wrong, then cancel") << QStringList {QStringLiteral("x"), QString()} << false;
}

void TestPasswordPrompt::expandingAsks()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, unlocked);
    // Must exist before the expansion, since the dialog blocks whoever opens it.
    const Answerer answerer(answers);
    const QModelIndex index = modelOf(*delegate_)->index(0, 0);
    delegate_->logView()->expand(index);
    QVERIFY(!backup_->isLoaded()); // not from inside the view's question
    // Turns true after a cancel too: loaded means the attempt is over, and the row count below
    // tells whether it was unlocked.
    QTRY_VERIFY(backup_->isLoaded());
    QCOMPARE(answerer.labels.size(), answers.size());
    QVERIFY(answerer.echoHidden);
    QCOMPARE(answerer.labels.first(), qtTrId("PasswordPrompt").arg(shown_));
    if (answers.size() > 1)
        QCOMPARE(answerer.labels.at(1), qtTrId("PasswordWrong").arg(shown_));

    QCOMPARE(modelOf(*delegate_)->rowCount(index) > 0, unlocked);
    const QVariant tip = modelOf(*delegate_)->data(index, Qt::ToolTipRole);
    if (unlocked) {
        QVERIFY(!tip.isValid());
        QVERIFY(backup_->name().startsWith(name_ + QStringLiteral(", ")));
    } else {
        QVERIFY(tip.toString().startsWith(QStringLiteral("the backup is encrypted")));
        QCOMPARE(backup_->name(), name_);
    }
    // Asked once per run: expanding again asks nothing.
    delegate_->logView()->collapse(index);
    delegate_->logView()->expand(index);
    // The question comes from the event loop, so it needs time to appear. No answers are left by
    // now, and a dialog would stay up and be seen.
    QTest::qWait(50);
    QVERIFY(!QApplication::activeModalWidget());
}

// Exporting a backup that was never expanded asks for its password before it loads.
void TestPasswordPrompt::exportAsksFirst()
{
    selectPaths(*delegate_, {"0"});
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("locked.kml"));
    QFileDialog panel;
    panel.selectFile(path);
    const Answerer answerer({kPassword});
    // Called directly, with the panel never shown and serving just to carry the path. The label
    // count is checked straight after, so the password must be asked within this call.
    delegate_->savePanelDidEnd(&panel, 1, nullptr);
    QCOMPARE(answerer.labels.size(), 1);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // By now the backup is loaded, so the expected document is built from the same unlocked data.
    QCOMPARE(written.readAll(), ConnectionFiles::kmlDocument(NodeList {backup_}));
    QVERIFY(backup_->name().startsWith(name_ + QStringLiteral(", ")));
    QVERIFY(backup_->readabilityNote().isEmpty());
}

LB_GUI_TEST_MAIN(TestPasswordPrompt)
#include "tst_passwordprompt.moc"
