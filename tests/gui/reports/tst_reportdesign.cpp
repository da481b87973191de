/*
 * Exercises the report designer from its model up to its window. ReportDesign is driven directly
 * to add, move, resize, arrange, order bands and undo or redo. Its layout is then checked after a
 * write and a read through Fr3File. ReportDesignerWindow is driven with keys, mouse drags, wheel
 * events and toolbar actions found by object name, with a FakePrompter supplying answers to its
 * questions. Templates holding parts the designer cannot lay out must come back byte for byte
 * apart from the edits made, and a background picture must stay out of prepared and rendered
 * pages.
 */
#include "Fakes.h"
#include "core/reports/Fr3File.h"
#include "core/reports/Report.h"
#include "core/reports/ReportDesign.h"
#include "core/reports/ReportRenderer.h"
#include "gui/reports/ReportDesignerWindow.h"

#include <QAction>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QSqlField>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

using namespace Qt::Literals::StringLiterals;

namespace {

// Yields an empty array when the file cannot be opened, so a missing backup compares as empty
// instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 100 mm page with 10 mm side margins leaves 80 mm of content width, which the clamping cases
// take as 302.3622 units, about 3.78 units per mm. The one MasterData band is 100 units high and
// bound to frxDBDataset1, the dataset the window's field list names.
ReportTemplate oneBand()
{
    ReportTemplate t;
    t.page.paperWidth = 100;
    t.page.paperHeight = 60;
    t.page.leftMargin = t.page.rightMargin = 10;
    ReportBand band;
    band.kind = BandKind::MasterData;
    band.name = u"MasterData1"_s;
    band.dataSet = u"frxDBDataset1"_s;
    band.height = 100;
    t.page.bands = {band};
    return t;
}

} // namespace

/** The designer's edits, its limits, undo and redo, and what it saves. */
class ReportDesignTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsWhatWasPlaced();
    void undoAndRedoAMove();
    void keepsObjectsOnThePage_data();
    void keepsObjectsOnThePage();
    void bandsInTheEnginesOrder();
    void windowMovesWithArrowsAndSaves();
    void arrangesObjects_data();
    void arrangesObjects();
    void keepsWhatItCannotShow();
    void showsPageObjectsAndBandsInPrintOrder();
    void asksBeforeClosingWithChanges_data();
    void asksBeforeClosingWithChanges();
    void zoomsAndShowsThePictureOfTheForm();
};

// The memo starts at (10, 5) and is moved by (20.5, 3), so the file must hold Left 30.5 and Top 8.
// The style changes go in through a copy passed to setObject. Write returns nothing on success,
// and read hands back a report or its problem. Serializing the report read back must give the same
// bytes as serializing the design, so nothing is lost or reordered on the way through the file.
void ReportDesignTest::roundTripKeepsWhatWasPlaced()
{
    ReportDesign d(oneBand());
    const ObjectRef memo = d.addObject(0, ObjectKind::Memo, {10, 5}, u"[frxDBDataset1.\"车号\"]"_s);
    const ObjectRef qr = d.addObject(0, ObjectKind::QrCode, {200, 10});
    d.moveObjects({memo}, 20.5, 3);
    d.resizeObject(memo, 120, 30);
    ReportObject changed = d.object(memo);
    changed.font.bold = true;
    changed.frameSides = FrameSide::All;
    changed.hAlign = HAlign::Center;
    changed.displayFormat = {FormatKind::Numeric, u"%2.2f"_s};
    d.setObject(memo, changed);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"t.fr3"_s);
    QVERIFY(!Fr3File::write(d.layout(), file));
    const Fr3File::Loaded back = Fr3File::read(file);
    QVERIFY2(back.report, qPrintable(back.problem));
    const QList<ReportObject>& objects = back.report->page.bands[0].objects;
    QCOMPARE(objects.size(), 2);
    // The memo gets the name Memo1 although none was given to addObject.
    QCOMPARE(objects[0].name, u"Memo1"_s);
    QCOMPARE(objects[0].left, 30.5);
    QCOMPARE(objects[0].top, 8.0);
    QCOMPARE(objects[0].width, 120.0);
    QCOMPARE(objects[0].height, 30.0);
    QCOMPARE(objects[0].text, u"[frxDBDataset1.\"车号\"]"_s);
    QVERIFY(objects[0].font.bold);
    QCOMPARE(objects[0].frameSides, FrameSide::All);
    QCOMPARE(objects[0].hAlign, HAlign::Center);
    QCOMPARE(objects[0].displayFormat.format, u"%2.2f"_s);
    QCOMPARE(int(objects[1].kind), int(ObjectKind::QrCode));
    // The QR code is compared with where the design put it, not with the requested 200.
    QCOMPARE(objects[1].left, d.object(qr).left);
    QCOMPARE(objects[1].barType, u"bcCodeQR"_s);
    QCOMPARE(Fr3File::serialize(*back.report), Fr3File::serialize(d.layout()));
}

// The move takes the memo from (10, 5) to (40, 15), and undo and redo switch between those two
// places. The two further undos take back the move and then the add, which leaves nothing to undo.
void ReportDesignTest::undoAndRedoAMove()
{
    ReportDesign d(oneBand());
    const ObjectRef memo = d.addObject(0, ObjectKind::Memo, {10, 5}, u"a"_s);
    d.moveObjects({memo}, 30, 10);
    QCOMPARE(d.object(memo).left, 40.0);
    d.undo();
    QCOMPARE(d.object(memo).left, 10.0);
    QVERIFY(d.canRedo());
    d.redo();
    QCOMPARE(d.object(memo).top, 15.0);
    d.undo();
    d.undo();
    QVERIFY(d.layout().page.bands[0].objects.isEmpty());
    QVERIFY(!d.canUndo());
    // A new edit drops what could be redone.
    d.addBand(BandKind::ReportTitle);
    QVERIFY(!d.canRedo());
}

// Each row resizes a memo added at (10, 5) and then moves it. Moved by (5000, 900), a 50×20 memo
// is pushed back so its right edge sits on 302.3622, giving Left 252.36, and its bottom sits on
// the 100-unit band, giving Top 80. A zero or negative size becomes 1×1 in place. Too large a size
// is cut to the content width and the band height, and the memo is pulled to (0, 0).
void ReportDesignTest::keepsObjectsOnThePage_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QRectF>("expected");
    // Content: 80 mm = 302.36 units wide; the band is 100 units high.
    QTest::newRow("dragged off to the right and down")
        << 5000.0 << 900.0 << 50.0 << 20.0 << QRectF(302.3622 - 50, 80, 50, 20);
    QTest::newRow("dragged off to the left and up")
        << -500.0 << -500.0 << 50.0 << 20.0 << QRectF(0, 0, 50, 20);
    QTest::newRow("zero size") << 0.0 << 0.0 << 0.0 << 0.0 << QRectF(10, 5, 1, 1);
    QTest::newRow("negative size") << 0.0 << 0.0 << -40.0 << -3.0 << QRectF(10, 5, 1, 1);
    QTest::newRow("larger than the band") << 0.0 << 0.0 << 1000.0 << 1000.0 << QRectF(0, 0, 302.3622, 100);
}

// Resizing comes before the move, so the clamp on the move sees the new size. The 0.01 tolerance
// allows for 302.3622 being a rounded value.
void ReportDesignTest::keepsObjectsOnThePage()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QRectF, expected);
    ReportDesign d(oneBand());
    const ObjectRef memo = d.addObject(0, ObjectKind::Memo, {10, 5}, u"a"_s);
    d.resizeObject(memo, width, height);
    d.moveObjects({memo}, dx, dy);
    const ReportObject& o = d.object(memo);
    QVERIFY2(qAbs(o.left - expected.x()) < 0.01 && qAbs(o.top - expected.y()) < 0.01 &&
                 qAbs(o.width - expected.width()) < 0.01 && qAbs(o.height - expected.height()) < 0.01,
             qPrintable(u"%1,%2 %3×%4"_s.arg(o.left).arg(o.top).arg(o.width).arg(o.height)));
    // Whatever happened, the file written opens again.
    QVERIFY(Fr3File::parse(Fr3File::serialize(d.layout()), u"t.fr3"_s).report);
}

// Bands are kept in a fixed order by kind, not in the order they were added. Adding Summary and
// then Title to a MasterData page gives Title, MasterData, Summary. Asking for a second MasterData
// adds nothing and returns the existing band's index, which the Title has pushed from 0 to 1.
void ReportDesignTest::bandsInTheEnginesOrder()
{
    ReportDesign d(oneBand());
    d.addBand(BandKind::ReportSummary);
    d.addBand(BandKind::ReportTitle);
    QCOMPARE(d.addBand(BandKind::MasterData), 1); // there is one already
    QList<BandKind> kinds;
    for (const ReportBand& b : d.layout().page.bands)
        kinds.append(b.kind);
    QCOMPARE(kinds, (QList<BandKind>{BandKind::ReportTitle, BandKind::MasterData, BandKind::ReportSummary}));
    // The memo sits at Top 60 in band 1, the MasterData band, with its default height, so asking
    // for a 10-unit band leaves the band as tall as the memo's bottom.
    const ObjectRef memo = d.addObject(1, ObjectKind::Memo, {0, 60}, u"x"_s);
    d.resizeBand(1, 10);
    // A band never cuts its objects off.
    QCOMPARE(d.layout().page.bands[1].height, d.object(memo).top + d.object(memo).height);
    // Removing band 0, the Title, leaves MasterData and Summary.
    d.removeBand(0);
    QCOMPARE(d.layout().page.bands.size(), 2);
}

void ReportDesignTest::windowMovesWithArrowsAndSaves()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"票.fr3"_s);
    QVERIFY(!Fr3File::write(oneBand(), file));
    QSqlRecord row;
    QSqlField plate(u"车号"_s, QMetaType(QMetaType::QString));
    plate.setValue(u"苏A1"_s);
    row.append(plate);
    FakePrompter prompter;
    ReportDesignerWindow w(file, {{row}, {}}, prompter);
    w.show();
    // A field from the list, then a QR code from the toolbar.
    QListWidget* fields = w.findChild<QListWidget*>(u"FieldList"_s);
    // The field is listed in the same bracketed dataset form that the memo text of the first test
    // uses.
    QCOMPARE(fields->item(0)->text(), u"[frxDBDataset1.\"车号\"]"_s);
    Q_EMIT fields->itemDoubleClicked(fields->item(0));
    w.findChild<QAction*>(u"QrB"_s)->trigger();
    QCOMPARE(w.design().layout().page.bands[0].objects.size(), 2);
    // Ref {0, 0} is the first object of band 0, the memo made from the field.
    w.select({{0, 0}});
    auto* view = w.findChild<QGraphicsView*>(u"DesignView"_s);
    const double left = w.design().object({0, 0}).left;
    // The plain and the Control arrow together move the memo 11 units; the placeholder test below
    // shows Control+Right alone stepping 10.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(w.design().object({0, 0}).left, left + 11);
    // The undo back to 22 shows that Shift+Down grew the height by one unit instead of moving the
    // memo.
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(w.design().object({0, 0}).height, 23.0);
    w.findChild<QAction*>(u"UndoB"_s)->trigger();
    QCOMPARE(w.design().object({0, 0}).height, 22.0);

    // The property panel edits the selected object.
    w.select({{0, 0}});
    auto* text = w.findChild<QLineEdit*>(u"TextE"_s);
    text->setText(u"车号：[frxDBDataset1.\"车号\"]"_s);
    // setText alone does not emit editingFinished, so the signal is emitted here for the panel to
    // apply the text.
    Q_EMIT text->editingFinished();
    QCOMPARE(w.design().object({0, 0}).text, u"车号：[frxDBDataset1.\"车号\"]"_s);

    // The selected object's bottom right corner dragged 10 mm further.
    w.select({{0, 0}});
    const ReportObject before = w.design().object({0, 0});
    // The corner of the selected item is mapped from item to scene to viewport coordinates, so the
    // press lands on that corner of the drawn object.
    QGraphicsItem* item = w.findChild<QGraphicsView*>(u"DesignView"_s)->scene()->selectedItems().value(0);
    QVERIFY(item);
    const QPoint corner = view->mapFromScene(item->mapToScene(item->boundingRect().bottomRight()));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, corner);
    // 38 pixels is the 10 mm of the comment above at about 3.78 units per mm.
    QTest::mouseMove(view->viewport(), corner + QPoint(38, 0));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, corner + QPoint(38, 0));
    // The new right edge lands on the grid.
    const double grid = ReportDesignerWindow::GridMm * UnitsPerMm;
    const ReportObject& resized = w.design().object({0, 0});
    // std::remainder gives the signed distance to the nearest grid line, so the right edge must
    // sit on one. The width may then differ from the drag by up to half a grid step, plus 2 of
    // slack.
    QVERIFY(qAbs(std::remainder(resized.left + resized.width, grid)) < 0.01);
    QVERIFY2(qAbs(resized.width - (before.width + 38)) < grid / 2 + 2,
             qPrintable(QString::number(w.design().object({0, 0}).width)));
    QCOMPARE(w.design().object({0, 0}).left, before.left);

    // The file on disk must agree with the design: the moved Left, the dragged width within 0.001
    // and the edited text.
    QVERIFY(w.save());
    const Fr3File::Loaded saved = Fr3File::read(file);
    QVERIFY(saved.report);
    QCOMPARE(saved.report->page.bands[0].objects[0].left, left + 11);
    QVERIFY(qAbs(saved.report->page.bands[0].objects[0].width - w.design().object({0, 0}).width) < 0.001);
    QCOMPARE(saved.report->page.bands[0].objects[0].text, u"车号：[frxDBDataset1.\"车号\"]"_s);
    // When WEIGHT_SCREENSHOTS names a folder, a picture of the window is saved there; without it
    // nothing is written.
    if (const QByteArray shots = qgetenv("WEIGHT_SCREENSHOTS"); !shots.isEmpty())
        w.grab().save(QString::fromLocal8Bit(shots) + u"/designer.png"_s);
}

// Every expected rectangle follows from the first memo's edge or size. For Right, its right edge
// at 50 puts the others at 50 − 20 = 30 and 50 − 30 = 20. For centres across, its centre at 30
// gives 30 − 10 = 20 and 30 − 15 = 15.
void ReportDesignTest::arrangesObjects_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QList<QRectF>>("expected");
    // Three memos: (10,5 40×20), (60,30 20×10), (150,12 30×30); the first one leads.
    QTest::newRow("left") << int(Arrangement::Left)
                          << QList<QRectF>{{10, 5, 40, 20}, {10, 30, 20, 10}, {10, 12, 30, 30}};
    QTest::newRow("right") << int(Arrangement::Right)
                           << QList<QRectF>{{10, 5, 40, 20}, {30, 30, 20, 10}, {20, 12, 30, 30}};
    QTest::newRow("centres across") << int(Arrangement::HCenter)
                                    << QList<QRectF>{{10, 5, 40, 20}, {20, 30, 20, 10}, {15, 12, 30, 30}};
    // The first memo's bottom at 25 would put the third at 25 − 30 = −5, which is held at 0, the
    // band's top.
    QTest::newRow("bottom") << int(Arrangement::Bottom)
                            << QList<QRectF>{{10, 5, 40, 20}, {60, 15, 20, 10}, {150, 0, 30, 30}};
    QTest::newRow("same height") << int(Arrangement::SameHeight)
                                 << QList<QRectF>{{10, 5, 40, 20}, {60, 30, 20, 20}, {150, 12, 30, 20}};
    // Between 10 and 180: 90 units of objects, two gaps of 40.
    QTest::newRow("equal spacing across")
        << int(Arrangement::SpaceAcross)
        << QList<QRectF>{{10, 5, 40, 20}, {90, 30, 20, 10}, {150, 12, 30, 30}};
}

// Each memo is added at its corner and then resized, so the sizes come from resizeObject. The
// row's number is cast back to Arrangement. A single undo must restore the second memo's Left of
// 60, so in the rows that moved it, one undo takes back the whole arrangement.
void ReportDesignTest::arrangesObjects()
{
    QFETCH(int, how);
    QFETCH(QList<QRectF>, expected);
    ReportDesign d(oneBand());
    QList<ObjectRef> refs;
    for (const QRectF& r : {QRectF(10, 5, 40, 20), QRectF(60, 30, 20, 10), QRectF(150, 12, 30, 30)}) {
        refs.append(d.addObject(0, ObjectKind::Memo, r.topLeft(), u"a"_s));
        d.resizeObject(refs.last(), r.width(), r.height());
    }
    d.arrange(refs, Arrangement(how));
    for (int i = 0; i < refs.size(); ++i) {
        const ReportObject& o = d.object(refs[i]);
        QCOMPARE(QRectF(o.left, o.top, o.width, o.height), expected[i]);
    }
    d.undo();
    QCOMPARE(d.object(refs[1]).left, 60.0);
}

namespace {

/** A ticket of the original engine with parts this designer does not lay out. */
const QByteArray KeptParts = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="4.9" ReportOptions.Name="T">
  <Variables>
    <item Name="Tax" Value="0.13"/>
  </Variables>
  <TfrxReportPage Name="Page1" PaperWidth="100" PaperHeight="60" LeftMargin="10" RightMargin="10" TopMargin="5" BottomMargin="5">
    <TfrxReportTitle Name="ReportTitle1" Height="100" Left="0" Top="0" Width="302">
      <TfrxMemoView Name="Memo1" Left="0" Top="0" Width="100" Height="20" Text="过磅单"/>
      <TfrxCheckBoxView Name="CheckBox1" Left="120" Top="10" Width="20" Height="20" Checked="True"/>
      <TfrxSubreport Name="Subreport1" Left="160" Top="10" Width="80" Height="40" Page="Page2"/>
    </TfrxReportTitle>
    <TfrxChild Name="Child1" Height="30" Left="0" Top="120" Width="302">
      <TfrxMemoView Name="ChildMemo" Left="0" Top="0" Width="100" Height="20" Text="附注"/>
    </TfrxChild>
  </TfrxReportPage>
  <TfrxReportPage Name="Page2"/>
</TfrxReport>
)";

// Window data with both parts empty: no rows for the field list.
ReportDesignerWindow::Data noData()
{
    return {{}, {}};
}

} // namespace

// In KeptParts, object {0, 1} is CheckBox1 and band 1 is the child band, and both must come up as
// Opaque placeholders.
void ReportDesignTest::keepsWhatItCannotShow()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"票.fr3"_s);
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(KeptParts);
    }
    FakePrompter prompter;
    ReportDesignerWindow w(file, noData(), prompter);
    w.show();
    // The placeholders: two objects and the child band.
    QGraphicsScene* scene = w.findChild<QGraphicsView*>(u"DesignView"_s)->scene();
    QCOMPARE(w.design().object({0, 1}).kind, ObjectKind::Opaque);
    QCOMPARE(w.design().layout().page.bands[1].kind, BandKind::Opaque);
    int selectable = 0;
    for (const QGraphicsItem* item : scene->items())
        selectable += bool(item->flags() & QGraphicsItem::ItemIsSelectable);
    QCOMPARE(selectable, 3);
    // A placeholder moves with the arrows and is deleted with Delete.
    w.select({{0, 1}});
    // Control+Right takes CheckBox1 from Left 120 to 130, a step of 10 units.
    QTest::keyClick(w.findChild<QGraphicsView*>(u"DesignView"_s), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(w.design().object({0, 1}).left, 130.0);
    // Ref {0, 2} is Subreport1, deleted through the DeleteB action.
    w.select({{0, 2}});
    w.findChild<QAction*>(u"DeleteB"_s)->trigger();
    QVERIFY(w.isModified());

    // The first save gives one information note naming the check box, the child band and the text
    // about Page2. It also leaves the bytes as they were loaded in the .bak copy.
    QVERIFY(w.save());
    QCOMPARE(prompter.textsOf(u"information"_s).size(), 1);
    const QString told = prompter.textsOf(u"information"_s)[0];
    for (const QString& part :
         {u"TfrxCheckBoxView CheckBox1"_s, u"TfrxChild Child1"_s, u"第二页及以后的页面"_s})
        QVERIFY2(told.contains(part), qPrintable(told));
    QCOMPARE(readAll(file + u".bak"_s), KeptParts);
    // The file as it was, but for the moved placeholder's Left and the deleted one.
    const QByteArray saved = readAll(file);
    QByteArray expected = KeptParts;
    expected.replace(R"(<TfrxCheckBoxView Name="CheckBox1" Left="120")",
                     R"(<TfrxCheckBoxView Name="CheckBox1" Left="130")");
    // The subreport's line goes together with its newline and six-space indent, so the remaining
    // lines keep their exact layout.
    expected.replace(
        "\n      "
        R"(<TfrxSubreport Name="Subreport1" Left="160" Top="10" Width="80" Height="40" Page="Page2"/>)",
        "");
    QCOMPARE(saved, expected);
    // Saving clears the modified flag.
    QVERIFY(!w.isModified());
    // Told once; the next save keeps the file just saved as the copy.
    QVERIFY(w.save());
    QCOMPARE(prompter.textsOf(u"information"_s).size(), 1);
    QCOMPARE(readAll(file + u".bak"_s), saved);
    if (const QByteArray shots = qgetenv("WEIGHT_SCREENSHOTS"); !shots.isEmpty())
        w.grab().save(QString::fromLocal8Bit(shots) + u"/designer-kept.png"_s);
}

void ReportDesignTest::showsPageObjectsAndBandsInPrintOrder()
{
    // Bands written in another order than they print, a child band, and a picture placed on the page.
    const QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="5.0">
  <TfrxReportPage Name="Page1" PaperWidth="100" PaperHeight="100" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxMasterData Name="MasterData1" Height="20" Top="120" Width="302" RowCount="1"/>
    <TfrxPageFooter Name="PageFooter1" Height="20" Top="200" Width="302"/>
    <TfrxChild Name="Child1" Height="10" Top="70" Width="302"/>
    <TfrxReportTitle Name="ReportTitle1" Height="40" Top="0" Width="302" Child="Child1"/>
    <TfrxPageHeader Name="PageHeader1" Height="20" Top="90" Width="302"/>
    <TfrxMemoView Name="Stamp" Left="5" Top="45" Width="60" Height="20" Text="已检"/>
  </TfrxReportPage>
</TfrxReport>
)";
    QTemporaryDir dir;
    const QString file = dir.filePath(u"票.fr3"_s);
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(xml);
    }
    FakePrompter prompter;
    ReportDesignerWindow w(file, noData(), prompter);
    w.show();
    // In file order the bands are 0 MasterData, 1 PageFooter, 2 Child1, 3 ReportTitle and 4
    // PageHeader. Print order {3, 2, 4, 0, 1} puts the title first and its child right after it
    // through Child="Child1", then the page header, the data and the footer.
    QCOMPARE(w.design().printOrder(), (QList<int>{3, 2, 4, 0, 1}));
    // The page's memo is shown at its place on the paper: 45 units below the title's top, in the child
    // band (40 units of title, then the child's strip), and not selectable.
    QGraphicsScene* scene = w.findChild<QGraphicsView*>(u"DesignView"_s)->scene();
    const QGraphicsItem* stamp = nullptr;
    const QGraphicsItem* titleStrip = nullptr;
    // The memo's item is found by a tooltip starting with its name, and the title's strip by its
    // caption text; the last match of each is kept.
    for (const QGraphicsItem* item : scene->items()) {
        if (item->toolTip().startsWith(u"Stamp"_s))
            stamp = item;
        if (const auto* text = dynamic_cast<const QGraphicsSimpleTextItem*>(item);
            text && text->text().contains(u"ReportTitle1"_s))
            titleStrip = text;
    }
    QVERIFY(stamp && titleStrip);
    QVERIFY(!(stamp->flags() & QGraphicsItem::ItemIsSelectable));
    // gap is the 18 units the test takes for the strip above each band. Starting from the caption
    // text, the sum goes back 2 units to the strip's top, then past the title's strip and its 40
    // units, past the child's strip, and 5 more for the memo's Top of 45 less the 40.
    const double gap = 18;
    QCOMPARE(stamp->pos().y(), titleStrip->pos().y() - 2 + gap + 40 + gap + 5);
    // Saved, it is named in the note and kept.
    QVERIFY(w.save());
    QVERIFY2(prompter.textsOf(u"information"_s).value(0).contains(u"Stamp"_s),
             qPrintable(prompter.textsOf(u"information"_s).value(0)));
    QCOMPARE(readAll(file), xml);
    if (const QByteArray shots = qgetenv("WEIGHT_SCREENSHOTS"); !shots.isEmpty())
        w.grab().save(QString::fromLocal8Bit(shots) + u"/designer-page-objects.png"_s);
}

// An answer of true means Yes, false means No and an empty optional means Cancel; in the no-change
// row no question is asked, so its answer is never read.
void ReportDesignTest::asksBeforeClosingWithChanges_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<std::optional<bool>>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::newRow("no change: no question") << false << std::optional<bool>() << true << false;
    QTest::newRow("yes saves and closes") << true << std::optional<bool>(true) << true << true;
    QTest::newRow("no closes without saving") << true << std::optional<bool>(false) << true << false;
    QTest::newRow("cancel stays open") << true << std::optional<bool>() << false << false;
}

// The answer is queued before the window exists so it is ready when Escape asks. MemoB adds a memo
// to make a change. The prompt texts must hold the save question only when something changed, and
// the file's bytes may differ only when Yes saved.
void ReportDesignTest::asksBeforeClosingWithChanges()
{
    QFETCH(bool, change);
    QFETCH(std::optional<bool>, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"票.fr3"_s);
    QVERIFY(!Fr3File::write(oneBand(), file));
    const QByteArray before = readAll(file);
    FakePrompter prompter;
    prompter.choices.enqueue(answer);
    ReportDesignerWindow w(file, noData(), prompter);
    w.show();
    if (change)
        w.findChild<QAction*>(u"MemoB"_s)->trigger();
    QTest::keyClick(&w, Qt::Key_Escape);
    QCOMPARE(prompter.textsOf(u"yesnocancel"_s),
             change ? QStringList{u"是否保存对磅单的修改？"_s} : QStringList());
    QCOMPARE(!w.isVisible(), closed);
    QCOMPARE(readAll(file) != before, saved);
}

// The page is 100×60 mm with no top margin, matching the 1000×600 scan. The scan's 300×100 red box
// therefore covers about the top left 30×10 mm of the paper.
void ReportDesignTest::zoomsAndShowsThePictureOfTheForm()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"票.fr3"_s);
    ReportTemplate form = oneBand();
    form.page.paperHeight = 60;
    form.page.topMargin = 0;
    QVERIFY(!Fr3File::write(form, file));
    // A scanned form: a white sheet with a red box at the top left.
    QImage scan(1000, 600, QImage::Format_RGB32);
    scan.fill(Qt::white);
    scan.fill(Qt::white);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            scan.setPixel(x, y, qRgb(220, 0, 0));
    QVERIFY(scan.save(dir.filePath(u"空白磅单.png"_s)));

    FakePrompter prompter;
    // The queued text is the file name that BackgroundB asks for, and the layout keeps only the
    // bare file name.
    prompter.texts.enqueue(dir.filePath(u"空白磅单.png"_s));
    ReportDesignerWindow w(file, noData(), prompter);
    w.resize(1000, 700);
    w.show();
    w.findChild<QAction*>(u"BackgroundB"_s)->trigger();
    QCOMPARE(w.design().layout().backgroundPicture, u"空白磅单.png"_s);
    QVERIFY(!w.background().isNull());
    w.findChild<QAction*>(u"MemoB"_s)->trigger();

    auto* view = w.findChild<QGraphicsView*>(u"DesignView"_s);
    // Sends a vertical wheel event of the given delta and modifiers at viewport point (50, 50).
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), {}, {0, delta},
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &event);
    };
    // One Control notch of 120 sets the zoom to 1.25, shown as 125 in the spin box, and ten more
    // notches stop at 4.
    wheel(120, Qt::ControlModifier);
    QCOMPARE(w.zoom(), 1.25);
    QCOMPARE(w.findChild<QSpinBox*>(u"ZoomE"_s)->value(), 125);
    for (int i = 0; i < 10; ++i)
        wheel(120, Qt::ControlModifier);
    QCOMPARE(w.zoom(), 4.0);
    // The spin box is in percent and drives the view's transform: 25 gives a scale of 0.25.
    w.findChild<QSpinBox*>(u"ZoomE"_s)->setValue(25);
    QCOMPARE(view->transform().m11(), 0.25);
    // Fitting the page must give more than the 25 percent just set and no more than 4.
    w.findChild<QAction*>(u"FitPageB"_s)->trigger();
    QVERIFY(w.zoom() > 0.25 && w.zoom() <= 4);
    if (const QByteArray shots = qgetenv("WEIGHT_SCREENSHOTS"); !shots.isEmpty())
        w.grab().save(QString::fromLocal8Bit(shots) + u"/designer-background.png"_s);

    // The picture lies under the page in the designer only: neither the file's objects nor a print hold it.
    QVERIFY(w.save());
    Report report;
    QVERIFY(report.load(file));
    QCOMPARE(report.layout().backgroundPicture, u"空白磅单.png"_s);
    for (const PreparedObject& placed : report.prepare().pages.value(0).objects)
        QVERIFY(placed.object.kind != ObjectKind::Picture);
    // At 96 dpi, pixel (5, 5) is about 1.3 mm from the corner, inside the scan's red box, so white
    // there shows the picture was not rendered.
    const QImage page = ReportRenderer::pageImage(report.prepare().pages.value(0), 96);
    QCOMPARE(page.pixelColor(5, 5), QColor(Qt::white));
}

QTEST_MAIN(ReportDesignTest)
#include "tst_reportdesign.moc"
