// The log tree's view: the rows it paints as selected are the selection model's after every
// way of changing the selection, its painting looks as Qt's, Select All selects the rows
// that Qt's view selects, and "*", the type-ahead and Shift with a move answer as Qt's view
// does.

#include "GuiTestSupport.h"

#include "map/MapFixes.h"
#include "map/MapPane.h"
#include "map/MapView.h"
#include "window/LogTreeView.h"

#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QProxyStyle>
#include <QSettings>
#include <QStyleFactory>

using namespace guitest;

namespace {

// Two backups; per backup 2010 (Nov: 5, 20; Dec: 10) and 2011 (Jan: 15), five fixes a day.
struct Fixture {
    fixtures::BackupRootBuilder builder;
    Fixture()
    {
        for (const char *name : {"anna", "bert"}) {
            fixtures::BackupSpec contents;
            const int days[][3] = {{2010, 11, 5}, {2010, 11, 20}, {2010, 12, 10}, {2011, 1, 15}};
            // Carried on from day to day, so the 20 fixes of a backup lie at 20 different
            // latitudes, 52.500 to 52.519; both backups hold the same fixes.
            double lat = 52.5;
            for (const auto &d : days) {
                for (int minute = 0; minute < 5; ++minute) {
                    // Minutes 0, 10, 20, 30 and 40 after noon, in ascending order.
                    contents.wifiRows.append(
                        {lat, 13.4, timestampAt(d[0], d[1], d[2], 12, minute * 10)});
                    lat += 0.001;
                }
            }
            builder.addBackup(QString::fromLatin1(name), contents);
        }
    }
};

// The launched application over the fixture, with its window shown. The fixture is declared before
// the delegate because the delegate's initialiser reads its root, and so it is also destroyed
// after it.
struct Window {
    Fixture fixture;
    AppDelegate delegate {fixture.builder.root()};
    LogTreeView *view = nullptr;
    Window()
    {
        // Cleared before launching, so that nothing remembered by an earlier test shapes this
        // window.
        QSettings().clear();
        delegate.applicationDidFinishLaunching();
        delegate.window()->resize(900, 900);
        delegate.window()->show();
        view = qobject_cast<LogTreeView *>(delegate.logView());
        indexAt(modelOf(delegate), QStringLiteral("0.0")); // loads both backups
        indexAt(modelOf(delegate), QStringLiteral("1.0"));
    }
    QModelIndex at(const QString &path) const { return indexAt(modelOf(delegate), path); }
    // Opens the ancestors of index, but not index itself, and scrolls to it. Without this a row
    // under a closed group has no rectangle in the view to click on.
    void show(const QModelIndex &index) const
    {
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            view->expand(p);
        view->scrollTo(index);
    }
};

// Every row of the loaded tree, shown or not.
QModelIndexList allRows(const QAbstractItemModel *model, const QModelIndex &parent = {})
{
    QModelIndexList rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // Depth first, each row before its children, so lists made from the same model are in the
        // same order and can be compared directly.
        rows << index << allRows(model, index);
    }
    return rows;
}

// The inverse of Window::at(): row numbers from the backup down, as in "0.0.1.0.2".
QString pathOf(QModelIndex index)
{
    QStringList parts;
    for (int r : LogTreeModel::rowPath(index))
        parts.append(QString::number(r));
    return parts.join(QLatin1Char('.'));
}

// Walks the model rather than the view, so selected rows hidden under closed groups are counted
// too, and the result does not depend on the order of selecting.
QStringList selectedPaths(const QTreeView *view)
{
    QStringList paths;
    for (const QModelIndex &row : allRows(view->model())) {
        if (view->selectionModel()->isSelected(row))
            paths << pathOf(row);
    }
    return paths;
}

// The rows the view paints as selected, where the selection model disagrees.
QStringList disagreements(const LogTreeView *view)
{
    QStringList wrong;
    for (const QModelIndex &row : allRows(view->model())) {
        // Catches both directions: a row painted as selected that is not, and a selected row
        // painted as plain.
        if (view->isRowSelected(row) != view->selectionModel()->isSelected(row))
            wrong << pathOf(row);
    }
    return wrong;
}

// Sends a real mouse click to the middle of the row. The target is the viewport, because
// visualRect() is in its coordinates; show() may open groups first, which changes how many rows a
// later "all" selects.
void clickRow(Window &w, const QString &path, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex index = w.at(path);
    w.show(index);
    QTest::mouseClick(
        w.view->viewport(), Qt::LeftButton, modifiers, w.view->visualRect(index).center());
}

// One step of a table's sequence: "click P", "ctrl P", "shift P", "select P", "expand P",
// "collapse P", "all", "clear", "area" (every other fix the map shows), "reload".
void runStep(Window &w, const QString &step)
{
    // The text before the first space is the verb and the rest the path; for a step without a
    // path, such as "all", the path is empty.
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString path = step.section(QLatin1Char(' '), 1);
    if (verb == QLatin1String("click"))
        clickRow(w, path, Qt::NoModifier);
    else if (verb == QLatin1String("ctrl"))
        clickRow(w, path, Qt::ControlModifier);
    else if (verb == QLatin1String("shift"))
        clickRow(w, path, Qt::ShiftModifier);
    else if (verb == QLatin1String("select"))
        selectPaths(w.delegate, {path});
    else if (verb == QLatin1String("expand"))
        w.view->expand(w.at(path));
    else if (verb == QLatin1String("collapse"))
        w.view->collapse(w.at(path));
    else if (verb == QLatin1String("all"))
        QTest::keyClick(w.view, Qt::Key_A, Qt::ControlModifier);
    else if (verb == QLatin1String("clear"))
        w.view->clearSelection();
    else if (verb == QLatin1String("reload"))
        w.delegate.openBackupRoot(w.fixture.builder.root());
    else if (verb == QLatin1String("area")) {
        // Lets the map catch up with the earlier steps before its fixes are counted.
        settle();
        QList<qsizetype> every;
        // Fixes 0, 2, 4 and so on: 20 of the 40 when the map shows both backups, 8 of the 15 when
        // it shows only one backup's 2010.
        for (qsizetype i = 0; i < mapOf(w.delegate)->fixes().size(); i += 2)
            every.append(i);
        part<MapPane>(w.delegate, "mapPane")->selectFixes(every);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
    // Lets work queued by the step finish before the caller repaints and compares.
    settle();
}

// A style that also shows in pixels every state a row or branch is painted with, hover
// included (Qt's own styles show few of them).
class TellTaleStyle final : public QProxyStyle {
public:
    // The proxy style takes ownership of the style created here.
    explicit TellTaleStyle(const QString &base)
        : QProxyStyle(QStyleFactory::create(base))
    { }
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override
    {
        // The base style draws first, so the marks end up on top of it.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorBranch && element != PE_PanelItemViewRow
            && element != PE_PanelItemViewItem)
            return;
        // Each state has its own slot, two pixels wide, in this order. State_Sibling is fourth, so
        // its mark starts 6 pixels from the left edge.
        const QStyle::State states[] = {State_MouseOver, State_Selected, State_HasFocus,
            State_Sibling, State_Children, State_Open, State_Item, State_Active, State_Enabled};
        int x = option->rect.left();
        for (QStyle::State state : states) {
            if (option->state & state)
                painter->fillRect(QRect(x, option->rect.top(), 2, 2), Qt::red);
            // Advances for states that are not set as well, so a mark's position tells which state
            // it stands for.
            x += 2;
        }
        // Alternation is a feature of the item and not one of the state flags, so it gets a tenth
        // slot, 18 pixels in, in blue. The cast gives null for options of another type.
        if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
            item && item->features & QStyleOptionViewItem::Alternate)
            painter->fillRect(QRect(x, option->rect.top(), 2, 2), Qt::blue);
    }
};

} // namespace

// Each test launches the application over the same two-backup fixture. The first compares the
// view's record of selected rows with the selection model; the other three take Qt's own tree view
// as the reference, by switching this view to Qt's code or by giving a plain QTreeView the same
// input, so that few expected results are written out.
class TestLogTreeView : public QObject {
    Q_OBJECT

private slots:
    void paintedSelectionFollowsTheModel_data();
    void paintedSelectionFollowsTheModel();
    void paintsAsQtsView_data();
    void paintsAsQtsView();
    void selectAllSelectsWhatQtSelects_data();
    void selectAllSelectsWhatQtSelects();
    void keysAnswerAsQtsView_data();
    void keysAnswerAsQtsView();
};

void TestLogTreeView::paintedSelectionFollowsTheModel_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("selected"); // rows selected at the end

    // Nothing is selected, so the map shows all 40 fixes and every other one makes 20.
    QTest::newRow("area selection of scattered fixes") << QStringList {"area"} << 20;
    // Selecting 1.0 narrows the map to 15 fixes. The area then replaces that selection with 8 of
    // them, and the ctrl-click adds one row of the other backup.
    QTest::newRow("area selection replacing another")
        << QStringList {"select 1.0", "area", "ctrl 0.0.0.0.2"} << 8 + 1;
    // The last step clicks a selected row again and removes it, leaving 0.0.0.0.3 and 0.0.1.0.0.
    QTest::newRow("ctrl-clicks add and remove rows")
        << QStringList {"click 0.0.0.0.1", "ctrl 0.0.0.0.3", "ctrl 0.0.1.0.0", "ctrl 0.0.0.0.1"}
        << 2;
    // Two fixes of the first day, the row of the second day and its first three fixes: 2 + 1 + 3.
    QTest::newRow("shift-click extends across groups")
        << QStringList {"expand 0.0.0.1", "click 0.0.0.0.3", "shift 0.0.0.1.2"} << 6;
    // Selecting the scattered fixes opens the groups above them, so Select All then reaches the
    // whole tree: 30 rows per backup.
    QTest::newRow("area selection, then select all") << QStringList {"area", "all"} << 60;
    // Ten rows are shown at the start. The ctrl-click opens the day of its fix, whose other four
    // fixes stay unselected.
    QTest::newRow("select all, then a ctrl-click")
        << QStringList {"all", "ctrl 0.0.0.0.4"} << 10 + 1;
    // Opening the first day shows 15 rows. Closing the month deselects its two days and the five
    // fixes shown, 7 in all, and opening it again does not bring them back.
    QTest::newRow("collapse deselects beneath, expand shows the rest")
        << QStringList {"expand 0.0.0.0", "all", "collapse 0.0.0", "expand 0.0.0"} << 15 - 7;
    QTest::newRow("clear") << QStringList {"area", "clear"} << 0;
    QTest::newRow("reload empties the selection") << QStringList {"area", "reload"} << 0;
    // "select" adds to the selection, so both rows count; none of the rows selected before the
    // reload may survive it.
    QTest::newRow("reload, then a new selection")
        << QStringList {"all", "reload", "select 0.0.0", "select 1.0"} << 2;
}

void TestLogTreeView::paintedSelectionFollowsTheModel()
{
    QFETCH(QStringList, steps);
    QFETCH(int, selected);

    Window w;
    QVERIFY(w.view);
    // Everything down to the fixes of the first backup's first month open.
    for (const char *path : {"0", "0.0", "0.0.0", "1"})
        w.view->expand(w.at(QString::fromLatin1(path)));
    for (const QString &step : steps) {
        runStep(w, step);
        // repaint() paints at once instead of queueing an update, so the comparison follows a
        // paint of the new state.
        w.view->viewport()->repaint();
        QVERIFY2(disagreements(w.view).isEmpty(),
            qPrintable(step + QStringLiteral(": ") + disagreements(w.view).join(u' ')));
    }
    // The checks above only show that view and model agree; the count shows that they agree on the
    // right selection.
    QCOMPARE(selectedPaths(w.view).size(), selected);
}

void TestLogTreeView::paintsAsQtsView_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("overArrow"); // the pointer over a group's arrow, else over a row

    // Four cases for each of the two styles; between them they cover both directions, with and
    // without focus, and the pointer over a row and over an arrow.
    for (const char *style : {"Fusion", "Windows"}) {
        const QString name = QString::fromLatin1(style);
        QTest::addRow("%s, left to right", style) << name << false << false << false;
        QTest::addRow("%s, left to right, focused, over an arrow", style)
            << name << false << true << true;
        QTest::addRow("%s, right to left, focused", style) << name << true << true << false;
        QTest::addRow("%s, right to left, over an arrow", style) << name << true << false << true;
    }
}

// Qt paints the rows itself when they may differ in height; with rows of one height the view
// paints them from its record, and the pixels must be the same.
void TestLogTreeView::paintsAsQtsView()
{
    QFETCH(QString, style);
    QFETCH(bool, rightToLeft);
    QFETCH(bool, focused);
    QFETCH(bool, overArrow);

    TellTaleStyle look(style); // outlives the window
    Window w;
    // The view does not take ownership of the style, which is why it lives on this function's
    // stack, declared before the window.
    w.view->setStyle(&look);
    w.view->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    for (const char *path : {"0", "0.0", "0.0.0", "0.0.0.0", "0.0.1", "1"})
        w.view->expand(w.at(QString::fromLatin1(path)));
    // Selected groups, neighbouring selected fixes and a gap at 0.0.0.0.3, which is also the row
    // hovered over.
    selectPaths(w.delegate, {"0.0", "0.0.0.0.1", "0.0.0.0.2", "0.0.0.0.4", "1"});
    // NoUpdate moves the current row without touching the selection made above.
    w.view->selectionModel()->setCurrentIndex(w.at("0.0.0.0.2"), QItemSelectionModel::NoUpdate);
    if (focused) {
        // A widget gets the keyboard focus only in an active window, so the window is activated
        // and waited for.
        w.delegate.window()->activateWindow();
        w.view->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(w.delegate.window()));
        QVERIFY(w.view->hasFocus());
    }
    // Over a fix's row, or over the arrow of a closed day.
    QPoint over = w.view->visualRect(w.at("0.0.0.0.3")).center();
    if (overArrow) {
        // The row's rectangle begins after the indentation, and the arrow lies in the last step of
        // it. With an indentation of 20 the point is 10 pixels outside the left edge, or outside
        // the right edge when the layout runs right to left.
        const QRect day = w.view->visualRect(w.at("0.0.0.1"));
        const int half = w.view->indentation() / 2;
        over = QPoint(rightToLeft ? day.right() + half : day.left() - half, day.center().y());
    }
    QCursor::setPos(w.view->viewport()->mapToGlobal(over));
    qWarning() << "CURSOR" << QCursor::pos() << w.view->viewport()->mapToGlobal(over);
    // Sent directly to the viewport, so the hovered row does not depend on the window system
    // delivering a move.
    QHoverEvent hover(QEvent::HoverMove, over, w.view->viewport()->mapToGlobal(over), over);
    QCoreApplication::sendEvent(w.view->viewport(), &hover);

    w.view->setUniformRowHeights(true);
    // Both pictures come from the same widget with the same selection, focus and hover; only the
    // row height setting changes between them.
    const QImage own = w.view->viewport()->grab().toImage();
    w.view->setUniformRowHeights(false);
    const QImage qts = w.view->viewport()->grab().toImage();
    // Compared first, so that a difference in size is reported with its numbers.
    QCOMPARE(own.size(), qts.size());
    QVERIFY(own == qts);
}

void TestLogTreeView::selectAllSelectsWhatQtSelects_data()
{
    QTest::addColumn<QStringList>("expanded");
    QTest::addColumn<QString>("before"); // a row selected beforehand, if any

    QTest::newRow("all closed") << QStringList() << QString();
    QTest::newRow("one backup open to a day")
        << QStringList {"0", "0.0", "0.0.0", "0.0.0.1"} << QString();
    // Groups 0.0 and 0.0.0 are marked open while backup 0 is closed, so their rows are not shown;
    // selecting row 0 beforehand tests Select All over an existing selection.
    QTest::newRow("groups open under closed ones")
        << QStringList {"0.0", "0.0.0", "1", "1.1.0", "1.1.0.0"} << QStringLiteral("0");
    // Year 1.0 is the closed one, with its month 1.0.0 marked open beneath it.
    QTest::newRow("everything open but one year") << QStringList {"0", "0.0", "0.0.0", "0.0.0.0",
        "0.0.0.1", "0.0.1", "0.0.1.0", "0.1", "0.1.0", "0.1.0.0", "1", "1.1", "1.1.0", "1.1.0.0",
        "1.0.0"} << QStringLiteral("1.1.0.0.3");
}

void TestLogTreeView::selectAllSelectsWhatQtSelects()
{
    QFETCH(QStringList, expanded);
    QFETCH(QString, before);

    Window w;
    for (const QString &path : expanded)
        w.view->expand(w.at(path));
    // Gives both runs the same starting selection, so the second does not build on the result of
    // the first.
    const auto selectBefore = [&] {
        w.view->clearSelection();
        if (!before.isEmpty())
            w.view->selectionModel()->select(w.at(before), QItemSelectionModel::Select);
    };
    selectBefore();
    // The qualified name bypasses the view's override and runs Qt's version on the same object,
    // with the same groups open.
    w.view->QTreeView::selectAll();
    const QStringList qts = selectedPaths(w.view);
    // Without this, two empty selections would count as agreement.
    QVERIFY(!qts.isEmpty());
    selectBefore();
    w.view->selectAll();
    QCOMPARE(selectedPaths(w.view), qts);
    QVERIFY(disagreements(w.view).isEmpty());
}

void TestLogTreeView::keysAnswerAsQtsView_data()
{
    QTest::addColumn<QStringList>("expanded");
    QTest::addColumn<QString>("current"); // none when empty
    // "type TEXT", "name PATH N" (the first N characters of that row's text), "pause" (the
    // next key starts a new search), "shift-end", "shift-home", "shift-down", "shift-pgdown".
    QTest::addColumn<QStringList>("keys");

    // All 20 groups of the tree, so that all 60 rows are shown.
    const QStringList everything {"0", "0.0", "0.0.0", "0.0.0.0", "0.0.0.1", "0.0.1", "0.0.1.0",
        "0.1", "0.1.0", "0.1.0.0", "1", "1.0", "1.0.0", "1.0.0.0", "1.0.0.1", "1.0.1", "1.0.1.0",
        "1.1", "1.1.0", "1.1.0.0"};
    QTest::newRow("type-ahead from no current row")
        << everything << QString()
        << QStringList {"type 1", "type 1", "type 1", "pause", "type 2", "type 0", "pause",
               "type x", "pause", "type N", "pause", "type 20", "type 11"};
    // The current row is the last of the tree, so a match above it is found only by wrapping round
    // to the top.
    QTest::newRow("type-ahead from the last fix, round to the top")
        << everything << QStringLiteral("1.1.0.0.4")
        << QStringList {"type 1", "pause", "name 1.0.0.1.3 5", "pause", "name 0.1.0.0.2 13"};
    QTest::newRow("type-ahead into a fix's numbers")
        << everything << QStringLiteral("0.0.0.0.0")
        << QStringList {"name 0.0.0.1.3 12", "pause", "name 1.1.0.0.1 20", "pause", "type 5"};
    QTest::newRow("type-ahead passes over closed groups")
        << QStringList {"0", "0.0", "1", "1.1", "1.1.0"} << QStringLiteral("0.0")
        << QStringList {"type 1", "type 1", "pause", "type 2", "type 2", "type 2"};
    // In Qt's tree view "*" opens the current row and everything beneath it; the second press
    // meets a branch that is already open.
    QTest::newRow("star on a closed backup")
        << QStringList() << QStringLiteral("1") << QStringList {"type *", "type *"};
    // The search after the pause runs over the rows that "*" has just brought into view.
    QTest::newRow("star on a year, another backup open") << QStringList {
        "0", "1", "1.0"} << QStringLiteral("1.0") << QStringList {"type *", "pause", "type 1"};
    QTest::newRow("shift with moves from a backup")
        << everything << QStringLiteral("0")
        << QStringList {"shift-end", "shift-home", "shift-pgdown", "shift-down"};
    QTest::newRow("shift with moves from a fix")
        << everything << QStringLiteral("0.0.1.0.2")
        << QStringList {"shift-end", "shift-home", "shift-down", "shift-end"};
    // Groups under the closed first backup are marked open but not shown, so the moves have to
    // pass over them.
    QTest::newRow("shift-end over groups open under closed ones")
        << QStringList {"0.0", "0.0.0", "0.0.0.1", "1", "1.1", "1.1.0"} << QStringLiteral("0")
        << QStringList {"shift-end", "shift-home"};
    // The last row shown is the closed second backup, just below the five fixes of 0.1.0.0.
    QTest::newRow("shift-end from a group to the fixes beneath it")
        << QStringList {"0", "0.1", "0.1.0", "0.1.0.0"} << QStringLiteral("0.1")
        << QStringList {"shift-end", "shift-down", "shift-home"};
}

// Each key goes to this view and to Qt's own over the same model; after each, both have the
// same current row, selection and rows shown.
void TestLogTreeView::keysAnswerAsQtsView()
{
    QFETCH(QStringList, expanded);
    QFETCH(QString, current);
    QFETCH(QStringList, keys);

    Window w;
    LogTreeModel *model = modelOf(w.delegate);
    LogTreeView own;
    QTreeView qts;
    // The interval belongs to the whole application, so the old value is kept and put back at the
    // end.
    const int interval = QApplication::keyboardInputInterval();
    // Keys of one search however slow the machine; "pause" ends it.
    QApplication::setKeyboardInputInterval(3600 * 1000);
    // Both views get identical settings. Each setModel() call gives its view a selection model of
    // its own, so they share the data but neither the selection nor the current row.
    for (QTreeView *view : {static_cast<QTreeView *>(&own), &qts}) {
        view->setModel(model);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setUniformRowHeights(true);
        view->setHeaderHidden(true);
        // The same size matters for Page Down, which moves by the rows that fit.
        view->resize(300, 200);
        view->show();
        for (const QString &path : expanded)
            view->expand(w.at(path));
        if (!current.isEmpty())
            view->selectionModel()->setCurrentIndex(
                w.at(current), QItemSelectionModel::ClearAndSelect);
    }
    const auto shownRows = [](const QTreeView &view) {
        QStringList rows;
        // indexBelow() visits only rows that are shown, and the "+" marks open ones, so the lists
        // differ as soon as one view opens a group that the other keeps closed.
        for (QModelIndex row = view.model()->index(0, 0); row.isValid(); row = view.indexBelow(row))
            rows << pathOf(row) + (view.isExpanded(row) ? QStringLiteral("+") : QString());
        return rows;
    };
    bool pause = false;
    for (const QString &key : keys) {
        const QString verb = key.section(QLatin1Char(' '), 0, 0);
        QString text = key.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("pause")) {
            // Only noted here; it takes effect with the next key, and for both views.
            pause = true;
            continue;
        }
        if (verb == QLatin1String("name")) {
            // "name 1.0.0.1.3 5" becomes the first 5 characters of the text of row 1.0.0.1.3.
            text = model->data(w.at(text.section(QLatin1Char(' '), 0, 0)))
                       .toString()
                       .left(text.section(QLatin1Char(' '), 1).toInt());
        }
        for (QTreeView *view : {static_cast<QTreeView *>(&own), &qts}) {
            // A copy for each view, because the pause handling removes a character from it.
            QString keysLeft = text;
            if (pause && !keysLeft.isEmpty()) {
                // Only the first key after the pause starts a new search.
                QApplication::setKeyboardInputInterval(0);
                // Lets some time pass, so that with an interval of 0 the next character counts as
                // late and starts a new search.
                QTest::qWait(5);
                QTest::keyClicks(view, keysLeft.left(1));
                QApplication::setKeyboardInputInterval(3600 * 1000);
                // This character has been typed already. In "type 20" after a pause, "2" starts
                // the search and "0", typed below under the long interval, continues it.
                keysLeft.remove(0, 1);
            }
            if (verb == QLatin1String("type") || verb == QLatin1String("name"))
                QTest::keyClicks(view, keysLeft);
            else if (verb == QLatin1String("shift-end"))
                QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
            else if (verb == QLatin1String("shift-home"))
                QTest::keyClick(view, Qt::Key_Home, Qt::ShiftModifier);
            else if (verb == QLatin1String("shift-down"))
                QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
            else if (verb == QLatin1String("shift-pgdown"))
                QTest::keyClick(view, Qt::Key_PageDown, Qt::ShiftModifier);
            else
                QFAIL(qPrintable(QStringLiteral("unknown key ") + key));
            QApplication::setKeyboardInputInterval(3600 * 1000);
        }
        // Cleared only after both views have had the key, so that each of them saw the pause.
        pause = false;
        const QString after = QStringLiteral(" after ") + key;
        // Compared after each key rather than once at the end, so the message names the first key
        // on which the views part.
        QVERIFY2(pathOf(own.currentIndex()) == pathOf(qts.currentIndex()),
            qPrintable(pathOf(own.currentIndex()) + QStringLiteral(" != ")
                + pathOf(qts.currentIndex()) + after));
        QVERIFY2(selectedPaths(&own) == selectedPaths(&qts), qPrintable(after));
        QVERIFY2(shownRows(own) == shownRows(qts), qPrintable(after));
    }
    // Two views that agree on selecting nothing would prove little, so a selection is required,
    // except in the cases whose first key is typed text.
    QVERIFY(!own.selectionModel()->selection().isEmpty() || keys.first().startsWith("type"));
    QApplication::setKeyboardInputInterval(interval);
}

LB_GUI_TEST_MAIN(TestLogTreeView)
#include "tst_logtreeview.moc"
