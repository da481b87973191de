// The windows around flagged loads, driven as an operator does: the 异常称重 review window, printing a
// curve, the query window's flagged rows with a record's curves and stills, and the thresholds in the
// personal settings window.
#include "FlaggedFixture.h"
#include "GridDriver.h"
#include "core/curves/CheatSettings.h"
#include "core/data/IniFile.h"
#include "core/reports/ReportRenderer.h"
#include "core/weighing/video/SnapshotFiles.h"
#include "gui/audit/ReviewWindows.h"
#include "gui/curves/CurveView.h"
#include "gui/curves/FlaggedLoadsWindow.h"
#include "gui/curves/RecordCurveDialog.h"
#include "gui/curves/RecordPane.h"
#include "gui/data/PersonalSettingsWindow.h"
#include "gui/records/QueryWindow.h"
#include "gui/reports/ReportPreview.h"
#include "gui/widgets/ReadOnlyGrid.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace GridDriver;

namespace {

// Only when WEIGHT_SCREENSHOTS is set, saves the widget as name.png in that folder. Otherwise it
// does nothing.
void shoot(QWidget& w, const QString& name)
{
    if (qEnvironmentVariableIsSet("WEIGHT_SCREENSHOTS"))
        w.grab().save(qEnvironmentVariable("WEIGHT_SCREENSHOTS") + u'/' + name + u".png"_s);
}

// Sets the window's from and to pickers to 1 and 31 December 2026, the month the fixture's loads
// fall in. The pickers' names differ between windows, so they are passed in.
void showDecember(QWidget& w, const QString& fromPicker, const QString& toPicker)
{
    w.findChild<QDateEdit*>(fromPicker)->setDate(QDate(2026, 12, 1));
    w.findChild<QDateEdit*>(toPicker)->setDate(QDate(2026, 12, 31));
}

// The text of one named column in every row, top to bottom.
QStringList column(QTableView* grid, const QString& name)
{
    QStringList values;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        values.append(cell(grid, r, name));
    return values;
}

/** The text of a PDF, through pdftotext. */
QString pdfText(const QString& file)
{
    // Needs pdftotext on the path. With "-" the text goes to standard output.
    QProcess p;
    p.start(u"pdftotext"_s, {file, u"-"_s});
    // Waits up to 30 seconds. If the program is missing, the result is empty and every contains
    // check on it fails.
    p.waitForFinished(30000);
    // simplified joins the PDF's lines and spacing, so an expected phrase matches even where the
    // layout broke it up.
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

/** Clicks `button` of `w`; the preview it opens saves its report as `pdf` through its PDF export and closes.
 */
void printToPdf(TestFolder& t, QWidget& w, const QString& button, const QString& pdf)
{
    bool previewed = false;
    // A modal preview runs its own event loop, so click does not return while it is open. The
    // zero-delay timer queued beforehand fires inside that loop, with the preview as the active
    // modal widget.
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<ReportPreviewWindow*>(QApplication::activeModalWidget());
        if (!preview)
            return;
        previewed = true;
        // The export asks the prompter for a file name, so the name is queued just before it.
        t.prompter.texts.enqueue(pdf);
        preview->exportPdf();
        // Rejecting the preview ends its loop, so click can return.
        preview->reject();
    });
    click(w, button);
    // previewed stays false when no preview was open when the timer fired.
    QVERIFY(previewed);
}

/** A still of record 1 (a one-pass record, so its stills are the second weighing's), as the station saves it.
 */
QString storeStill(TestFolder& t)
{
    // The still's time, 10:00:05 on 5 December 2026, and the plate decide its folder and file
    // name, just as the station builds them.
    const QDateTime time(QDate(2026, 12, 5), QTime(10, 0, 5));
    const QString folder =
        SnapshotFiles::folderPath(t.folder(), SnapshotFiles::Occasion::SecondWeighing, time);
    QDir().mkpath(folder);
    const QString file =
        folder + u'/' + SnapshotFiles::fileName(SnapshotFiles::baseName(u"鲁F12345"_s, time), 0);
    // A 320 by 240 solid image saved as BMP is enough for the record pane to list and show it.
    QImage still(320, 240, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    still.save(file, "BMP");
    return file;
}

} // namespace

// Each private slot stores the flagged fixture in a fresh TestFolder and works the windows through
// object names.
class FlaggedWindowsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reviewWindowListsAndFilters();
    void onlyAnAdministratorReviewsWithANote();
    void curvesPrintFromBothWindows();
    void queryWindowShowsFlaggedRecordsAndTheirEvidence();
    void settingsWindowEditsTheThresholds();
    void reviewListsThePlateAndTheSavedWeight();
};

void FlaggedWindowsTest::reviewWindowListsAndFilters()
{
    TestFolder t;
    FlaggedFixture::store(t);
    FlaggedLoadsWindow w(t.ctx());
    w.show();
    showDecember(w, u"DateTimePicker1"_s, u"DateTimePicker3"_s);
    // BitBtn1 runs the query. The list comes back newest first.
    click(w, u"BitBtn1"_s);
    QCOMPARE(column(w.grid(), u"时间"_s),
             (QStringList{u"2026-12-15 12:00:00"_s, u"2026-12-10 10:00:00"_s, u"2026-12-05 10:00:00"_s}));
    // A load flagged by two detectors lists both reasons, joined with 、.
    QCOMPARE(cell(w.grid(), 0, u"异常"_s), u"不稳定、偏离稳定值"_s);
    QCOMPARE(w.summary(), u"共3次异常称重，其中3次未复核（黄色）。"_s);
    // The first load has no record: its curve, and the note that no record belongs to it.
    QVERIFY(w.curveView()->chart()->title().contains(u"峰值 20"_s));
    QCOMPARE(w.recordPane()->findChild<QLabel*>(u"RecordNote"_s)->text(), RecordPane::NoRecordText);

    // The still is stored before the third row, record 1, is chosen, so the record pane finds it
    // when the row loads.
    storeStill(t);
    w.grid()->setCurrentIndex(w.grid()->model()->index(2, 0));
    // Choosing a row redraws the curve for that load.
    QVERIFY(w.curveView()->chart()->title().contains(u"峰值 30400 kg"_s));
    QStringList fields;
    for (QLineEdit* edit : w.recordPane()->findChildren<QLineEdit*>())
        fields.append(edit->text());
    QVERIFY(fields.contains(u"鲁F12345"_s));
    QCOMPARE(w.recordPane()->shownStills().size(), 1);
    // Lets the chart lay itself out before the screenshot.
    QTest::qWait(50);
    shoot(w, u"flagged-loads"_s);

    // The tallies: each detector per day, and per plate with the plate flagged twice first.
    QCOMPARE(w.dayTally()->rowCount(), 3);
    QCOMPARE(w.plateTally()->item(0, 0)->text(), u"鲁F12345"_s);
    QCOMPARE(w.plateTally()->item(0, 1)->text(), u"2"_s);
    // The load without a record is counted under FlaggedLoads::NoPlate, after the plate flagged
    // twice.
    QCOMPARE(w.plateTally()->item(1, 0)->text(), FlaggedLoads::NoPlate);
    // Switches tabs only for the screenshot of the plate tally.
    w.findChild<QTabWidget*>(u"FlaggedTabs"_s)->setCurrentIndex(2);
    QTest::qWait(50);
    shoot(w, u"flagged-plates"_s);

    // By detector; the listing follows the choice at once.
    auto* detector = w.findChild<QComboBox*>(u"DetectorBox"_s);
    // Choosing a detector filters at once, with no click on BitBtn1. Only record 2 has that flag.
    detector->setCurrentIndex(detector->findText(u"皮重异常"_s));
    QCOMPARE(column(w.grid(), u"记录编号"_s), QStringList{u"2"_s});
    // Index 0 lists all three loads again.
    detector->setCurrentIndex(0);
    QCOMPARE(w.grid()->model()->rowCount(), 3);
}

void FlaggedWindowsTest::onlyAnAdministratorReviewsWithANote()
{
    TestFolder t;
    FlaggedFixture::store(t);
    t.addUser(u"clerk"_s, {u"查询"_s});
    FlaggedLoadsWindow w(t.ctx());
    w.show();
    showDecember(w, u"DateTimePicker1"_s, u"DateTimePicker3"_s);
    click(w, u"BitBtn1"_s);
    auto* note = w.findChild<QLineEdit*>(u"ReviewNote"_s);

    // The window reads the operator from the shared context when the button is clicked, so
    // switching users needs no new window.
    t.ctx().login.CurrentOperator = u"clerk"_s;
    note->setText(u"看过了"_s);
    click(w, u"ReviewButton"_s);
    // A non-admin is refused even with a note.
    QCOMPARE(t.prompter.lastText(), FlaggedLoadsWindow::AdminOnlyMessage);

    t.ctx().login.CurrentOperator = u"admin"_s;
    note->clear();
    click(w, u"ReviewButton"_s);
    QCOMPARE(t.prompter.lastText(), FlaggedLoads::EmptyNoteMessage);
    // An empty note is refused, and nothing is marked as reviewed.
    QCOMPARE(t.count(u"黑匣子数据"_s, u"复核人 IS NOT NULL"_s), 0);

    note->setText(u"大风天，司机未下车"_s);
    click(w, u"ReviewButton"_s);
    // The review goes to the current row, the newest load. The other two stay unreviewed.
    QCOMPARE(column(w.grid(), u"复核人"_s), (QStringList{u"admin"_s, QString(), QString()}));
    QCOMPARE(cell(w.grid(), 0, u"复核说明"_s), u"大风天，司机未下车"_s);
    QCOMPARE(w.summary(), u"共3次异常称重，其中2次未复核（黄色）。"_s);
    // The note box is emptied after a successful review.
    QVERIFY(note->text().isEmpty());
    QVERIFY(t.logActions().contains(FlaggedLoads::ReviewAction));

    click(w, u"UnreviewedOnly"_s);
    // With UnreviewedOnly ticked, the reviewed load from 15 December drops out of the list.
    QCOMPARE(column(w.grid(), u"时间"_s), (QStringList{u"2026-12-10 10:00:00"_s, u"2026-12-05 10:00:00"_s}));
}

void FlaggedWindowsTest::curvesPrintFromBothWindows()
{
    TestFolder t;
    FlaggedFixture::store(t);
    {
        FlaggedLoadsWindow w(t.ctx());
        w.show();
        showDecember(w, u"DateTimePicker1"_s, u"DateTimePicker3"_s);
        click(w, u"BitBtn1"_s);
        // The third row is record 1, whose curve jumped by 400 kg.
        w.grid()->setCurrentIndex(w.grid()->model()->index(2, 0));
        printToPdf(t, w, u"PrintCurve"_s, t.path(u"review.pdf"_s));
        const QString text = pdfText(t.path(u"review.pdf"_s));
        for (const QString& expected : {u"称重曲线"_s, u"峰值：30400 kg"_s, u"F2 保存：30400 kg"_s,
                                        u"车号：鲁F12345"_s, u"净重：20000"_s, u"异常：跳变"_s, u"+400 kg"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u" in "_s + text));
    }
    BlackBoxWindow box(t.ctx());
    box.show();
    showDecember(box, u"DateTimePicker1"_s, u"DateTimePicker3"_s);
    click(box, u"BitBtn1"_s);
    // The black box viewer paints the flagged loads as the review window does, and says why.
    auto* table = qobject_cast<QTableView*>(box.grid());
    // The black box lists four rows for December.
    QCOMPARE(table->model()->rowCount(), 4);
    int flagged = 0;
    for (int r = 0; r < table->model()->rowCount(); ++r) {
        const QModelIndex index = table->model()->index(r, 0);
        if (index.data(Qt::BackgroundRole).value<QColor>() == CurveView::FlaggedColour) {
            ++flagged;
            // Every painted row says why in its tooltip.
            QVERIFY(index.data(Qt::ToolTipRole).toString().startsWith(u"异常称重："_s));
        }
    }
    QCOMPARE(flagged, 2); // the two loads with records; the third is unrecorded and keeps its red
    // The summary counts all three flagged loads, including the one not painted.
    QVERIFY(box.summary().endsWith(u"其中3次被判为异常称重（黄色），请在“异常称重”中复核。"_s));
    // The first row is chosen so PrintCurve has a load to print.
    table->setCurrentIndex(table->model()->index(0, 0));
    printToPdf(t, box, u"PrintCurve"_s, t.path(u"box.pdf"_s));
    QVERIFY(pdfText(t.path(u"box.pdf"_s)).contains(u"称重曲线"_s));
}

void FlaggedWindowsTest::queryWindowShowsFlaggedRecordsAndTheirEvidence()
{
    TestFolder t;
    FlaggedFixture::store(t);
    const QString still = storeStill(t);
    QueryWindow w(t.ctx());
    w.show();
    showDecember(w, u"DateTimePicker1"_s, u"DateTimePicker2"_s);
    // The query window's EditGrid, found by GridDriver.
    EditGrid* grid = gridOf(w);

    click(w, u"FlaggedOnly"_s);
    // FlaggedOnly re-runs the query at once and reports the count through the prompter.
    QCOMPARE(t.prompter.lastText(), u"共有 2 条记录符合条件"_s);
    QCOMPARE(column(grid, u"编号"_s), (QStringList{u"2"_s, u"1"_s}));
    // The current row is moved to row 0, so row 1 is not drawn with the selection colour when the
    // pixel inside its cell is sampled.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    const QImage shot = grid->viewport()->grab().toImage();
    const QRect r = grid->visualRect(grid->model()->index(1, 1));
    QCOMPARE(shot.pixelColor(r.left() + 2, r.top() + 2), CurveView::FlaggedColour);

    // Row 1 is record 1. CurveButton opens the dialog as a child of the query window.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    click(w, u"CurveButton"_s);
    auto* dialog = w.findChild<RecordCurveDialog*>();
    QVERIFY(dialog);
    // Record 1 has one flagged load, labelled with its jump.
    QCOMPARE(dialog->loadBox()->count(), 1);
    QVERIFY(dialog->loadBox()->currentText().contains(u"异常：跳变"_s));
    QVERIFY(dialog->curveView()->chart()->title().contains(u"峰值 30400 kg"_s));
    QCOMPARE(dialog->recordPane()->shownStills(), QStringList{still});
    QTest::mouseClick(dialog->recordPane()->findChild<QLabel*>(u"Still0"_s), Qt::LeftButton);
    // Clicking the first still opens a StillWindow dialog in the record pane.
    QVERIFY(dialog->recordPane()->findChild<QDialog*>(u"StillWindow"_s));
    QTest::qWait(50);
    shoot(*dialog, u"record-curve"_s);
    dialog->close();

    // Unticked, the December query lists every record again, the flagged ones still painted.
    click(w, u"FlaggedOnly"_s);
    // Unticking FlaggedOnly re-runs the December query over all six records.
    QCOMPARE(t.prompter.lastText(), u"共有 6 条记录符合条件"_s);
    shoot(w, u"query-flagged"_s);
}

void FlaggedWindowsTest::settingsWindowEditsTheThresholds()
{
    TestFolder t;
    PersonalSettingsWindow w(t.ctx());
    w.show();
    // A default-constructed CheatSettings holds the values the window must show before anything
    // has been saved.
    const CheatSettings defaults;
    auto* jumpKg = w.findChild<QDoubleSpinBox*>(u"CheatJumpKg"_s);
    QCOMPARE(jumpKg->value(), defaults.jumpKg);
    QCOMPARE(w.findChild<QSpinBox*>(u"CheatTareCount"_s)->value(), defaults.tareCount);
    shoot(w, u"settings-cheat"_s);

    // The boxes keep to the ranges the detectors read.
    QCOMPARE(jumpKg->maximum(), CheatSettings::rangeOf(&CheatSettings::jumpKg).max);
    QCOMPARE(jumpKg->minimum(), CheatSettings::rangeOf(&CheatSettings::jumpKg).min);
    jumpKg->setValue(250);
    // Each click flips a check box, so the saved values must be the opposite of the defaults.
    click(w, u"CheatFastOn"_s);
    click(w, u"CheatBlockSave"_s);

    // A jump size within the stable range is refused, and nothing is saved.
    w.findChild<QDoubleSpinBox*>(u"CheatStableRange"_s)->setValue(300);
    click(w, u"BitBtn1"_s);
    QCOMPARE(t.prompter.lastText(), CheatSettings::StepOrderMessage);
    QVERIFY(w.isVisible());
    // The ini file still holds the default jump, so the refused save wrote nothing.
    QCOMPARE(CheatSettings::read(IniFile(t.dm().iniPath())).jumpKg, defaults.jumpKg);

    // The division is read from the indicator until a site sets one.
    auto* division = w.findChild<QDoubleSpinBox*>(u"CheatDivisionKg"_s);
    // A spin box shows its special value text only at its minimum, so the division starts unset.
    QCOMPARE(division->text(), division->specialValueText());
    division->setValue(50);
    // 100 kg is now below the 250 kg jump, so this save passes the step-order check.
    w.findChild<QDoubleSpinBox*>(u"CheatStableRange"_s)->setValue(100);
    w.findChild<QDoubleSpinBox*>(u"CheatOffPlateauKg"_s)->setValue(600);
    click(w, u"BitBtn1"_s);
    const CheatSettings saved = CheatSettings::read(IniFile(t.dm().iniPath()));
    QCOMPARE(saved.jumpKg, 250.0);
    QCOMPARE(saved.offPlateauKg, 600.0);
    QCOMPARE(saved.divisionKg, 50.0);
    QCOMPARE(saved.stableRangeKg, 100.0);
    QCOMPARE(saved.fastOn, !defaults.fastOn);
    QCOMPARE(saved.blockSave, !defaults.blockSave);
    // A threshold that was never touched keeps its default.
    QCOMPARE(saved.tarePercent, defaults.tarePercent);
}

/** A load whose weight settled lower than its peak: the list shows what F2 saved, the peak beside it. */
void FlaggedWindowsTest::reviewListsThePlateAndTheSavedWeight()
{
    TestFolder t;
    FlaggedFixture::store(t);
    // The curve peaks at 16500 kg, settles to 16380 kg and is saved by F2 at 16380 kg.
    WeightCurve curve = curveOf(u"on 16500 20; hold 16500 5; hold 16380 5; F2 16380; on 1500 15"_s);
    // 23:00 on 31 December makes this load the newest, so it comes first in the list.
    curve.start = QDateTime(QDate(2026, 12, 31), QTime(23, 0));
    // 记录编号 '5' ties the load to the fixture's record 5, which is where its plate comes from.
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO 黑匣子数据 (重量, 时间, 操作人, 曲线, 异常, 异常说明, 记录编号)"
              " VALUES (?, '2026-12-31 23:01:00', 'admin', ?, 'jump', '跳变', '5')"_s,
              {curve.peakKg(), CurveCodec::toText(curve)});
    FlaggedLoadsWindow w(t.ctx());
    w.show();
    showDecember(w, u"DateTimePicker1"_s, u"DateTimePicker3"_s);
    click(w, u"BitBtn1"_s);
    QCOMPARE(cell(w.grid(), 0, u"车号"_s), u"苏B22222"_s);
    // The weight column shows what F2 saved, not the peak.
    QCOMPARE(cell(w.grid(), 0, u"重量"_s), u"16380"_s);
    QCOMPARE(cell(w.grid(), 0, u"峰值"_s), u"16500"_s);
    // A load without a record has no plate, and shows its peak.
    QCOMPARE(cell(w.grid(), 1, u"车号"_s), QString());
    // Row 1 is the load from 15 December without a record. Its weight column falls back to the
    // peak.
    QCOMPARE(cell(w.grid(), 1, u"重量"_s), cell(w.grid(), 1, u"峰值"_s));
    shoot(w, u"flagged-saved-weight"_s);
}

QTEST_MAIN(FlaggedWindowsTest)
#include "tst_flaggedwindows.moc"
