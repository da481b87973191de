/*
 * Drives the ticket designer window and the custom paper dialog through their named widgets, each
 * test in a fresh TestFolder. The folder's fake prompter hands out answers queued before each
 * click and records every prompt it shows. Records stored in the weight database feed the preview,
 * and the first page's objects are read back to see what the ticket shows. Ticket files are
 * compared byte for byte before and after copy and import. The default ticket and the custom paper
 * are read back from the ini file. The centimetre to thousandths-of-a-millimetre conversion is
 * checked on its own.
 */
#include "GridDriver.h"
#include "TestFolder.h"
#include "core/data/Errors.h"
#include "core/data/IniFile.h"
#include "core/data/Settings.h"
#include "core/data/Sql.h"
#include "core/records/CustomPaper.h"
#include "core/reports/Fr3File.h"
#include "core/reports/Tickets.h"
#include "gui/records/CustomPaperWindow.h"
#include "gui/records/TicketDesignerWindow.h"
#include "gui/reports/ReportDesignerWindow.h"
#include "gui/reports/ReportPreview.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;
using GridDriver::click;

namespace {

// Inserts one weight row with fixed goods, gross 32500, tare 12500, net 20000 and amount 710; only
// the plate varies, and the last inserted row is the one the tests expect the ticket to show.
void storeRecord(TestFolder& t, const QString& plate)
{
    Sql::exec(
        t.dm().weightdatabase(),
        u"INSERT INTO weight (车号, 品名, 毛重, 皮重, 净重, 金额) VALUES (?, '黄沙', 32500, 12500, 20000, 710)"_s,
        {plate});
}

/** The texts the preview shows on its first page. */
QStringList shown(TicketDesignerWindow& w)
{
    QStringList texts;
    // pages.value(0) gives a default page when the report has none, so an empty report yields an
    // empty list instead of failing.
    for (const PreparedObject& o : w.preview().report().pages.value(0).objects)
        texts.append(o.object.text);
    return texts;
}

QByteArray contentOf(const QString& file)
{
    QFile f(file);
    // A missing or unreadable file gives an empty array, which copiesWithOverwriteQuestion reads
    // as "the target did not exist yet".
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

/** The ticket designer window and the custom paper dialog, driven as an operator does. */
class TicketDesignerTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void treeIsFixedAndExpanded();
    void previewsAndSetsTheDefaultTicket();
    void groupNodesAreRefused();
    void copiesWithOverwriteQuestion_data();
    void copiesWithOverwriteQuestion();
    void importsOnlyTemplates();
    void testPrintUsesNewestRecord();
    void editsTheChosenTicket();
    void paperConversion_data();
    void paperConversion();
    void paperSavedOnlyWhenPrinterAnswers();
};

// The tree has two fixed top nodes and five expanded groups holding 33 ticket names in all, and no
// item can be edited; the seven toolbar buttons ToolButton1 to ToolButton7 carry these captions in
// this order.
void TicketDesignerTest::treeIsFixedAndExpanded()
{
    TestFolder t;
    TicketDesignerWindow w(t.ctx());
    QCOMPARE(w.objectName(), u"TWeightFr3Frm"_s);
    QCOMPARE(w.windowTitle(), u"磅单设计器"_s);
    auto* tree = w.findChild<QTreeWidget*>(u"TreeView1"_s);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(0), u"磅单选择"_s);
    QCOMPARE(tree->topLevelItem(1)->text(0), u"当前磅单"_s);
    QStringList groups;
    QStringList names;
    // Only the children of the first top node, the ticket choice, are walked for groups and names.
    for (int g = 0; g < tree->topLevelItem(0)->childCount(); ++g) {
        QTreeWidgetItem* group = tree->topLevelItem(0)->child(g);
        QVERIFY(group->isExpanded());
        groups.append(group->text(0));
        for (int i = 0; i < group->childCount(); ++i)
            names.append(group->child(i)->text(0));
    }
    QCOMPARE(groups, (QStringList{u"横联"_s, u"竖联"_s, u"磅单纸张大小"_s, u"套打"_s, u"其他"_s}));
    QCOMPARE(names.size(), 33);
    QCOMPARE(names.first(), u"H标准磅单"_s);
    QCOMPARE(names.last(), u"多联"_s);
    QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    QStringList buttons;
    for (int i = 1; i <= 7; ++i)
        buttons.append(w.findChild<QPushButton*>(u"ToolButton%1"_s.arg(i))->text());
    QCOMPARE(buttons, (QStringList{u"设置默认磅单"_s, u"编辑磅单"_s, u"复制磅单"_s, u"导入磅单"_s,
                                   u"打印测试"_s, u"刷新"_s, u"退出"_s}));
}

void TicketDesignerTest::previewsAndSetsTheDefaultTicket()
{
    TestFolder t;
    storeRecord(t, u"苏A1"_s);
    storeRecord(t, u"苏B2"_s);
    // Two records, so the preview can be seen to take the later one, 苏B2, and not the first.
    TicketDesignerWindow w(t.ctx());
    // No [默认磅单] entry: the current ticket is H标准磅单, over the newest record.
    w.choose(u"当前磅单"_s);
    // The 240×95 mm page belongs to H标准磅单; after S金额磅单 is made the default, the same node shows
    // 140×203 mm, so 当前磅单 follows the ini entry.
    QCOMPARE(w.preview().report().pages.value(0).sizeMm, QSizeF(240, 95));
    QVERIFY(shown(w).contains(u"苏B2"_s));

    w.choose(u"S金额磅单"_s);
    // ToolButton1 stores the chosen ticket as the default, written as a full path under the
    // folder's 磅单 directory.
    click(w, u"ToolButton1"_s);
    QCOMPARE(IniFile(t.dm().iniPath()).read(Option::DefaultTicket(t.folder())),
             t.folder() + u"/磅单/S金额磅单.fr3"_s);
    w.choose(u"当前磅单"_s);
    QCOMPARE(w.preview().report().pages.value(0).sizeMm, QSizeF(140, 203));
    QVERIFY(shown(w).contains(u"苏B2"_s));
    // Neither previewing nor setting the default may raise any prompt.
    QVERIFY(t.prompter.calls.isEmpty());
    // Screenshots of both windows are written only when WEIGHT_SCREENSHOTS names a directory.
    if (const QByteArray shots = qgetenv("WEIGHT_SCREENSHOTS"); !shots.isEmpty()) {
        w.setWindowState(Qt::WindowNoState);
        w.resize(1280, 760);
        w.show();
        w.grab().save(QString::fromLocal8Bit(shots) + u"/TWeightFr3Frm.png"_s);
        CustomPaperWindow paper(t.ctx());
        paper.show();
        paper.grab().save(QString::fromLocal8Bit(shots) + u"/TSetpaperpagefrm.png"_s);
    }
}

void TicketDesignerTest::groupNodesAreRefused()
{
    TestFolder t;
    TicketDesignerWindow w(t.ctx());
    // 横联 is a group node, not a ticket.
    w.choose(u"横联"_s);
    // A group has no file: an empty page.
    QVERIFY(w.preview().report().pages.value(0).objects.isEmpty());
    // Setting the default, copying, importing and test printing all need a ticket to be chosen.
    for (const QString& button : {u"ToolButton1"_s, u"ToolButton3"_s, u"ToolButton4"_s, u"ToolButton5"_s})
        click(w, button);
    // Four clicks give four identical NoTicketChosen messages and nothing else is done.
    QCOMPARE(t.prompter.textsOf(u"information"_s), QStringList(4, TicketDesignerWindow::NoTicketChosen));
    // The default still resolves to H标准磅单, so the refused set-default click wrote nothing.
    QCOMPARE(IniFile(t.dm().iniPath()).read(Option::DefaultTicket(t.folder())),
             t.folder() + u"/磅单/H标准磅单.fr3"_s);
}

void TicketDesignerTest::copiesWithOverwriteQuestion_data()
{
    // Each row gives the node to copy, the name typed into the input prompt, the answer to the
    // overwrite question and whether the target should end up equal to the source.
    QTest::addColumn<QString>("node");
    QTest::addColumn<std::optional<QString>>("name"); // none: the prompt cancelled
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("copied");
    QTest::newRow("new name") << u"H金额磅单"_s << std::optional<QString>(u"我的磅单"_s) << false << true;
    QTest::newRow("existing, Yes") << u"H金额磅单"_s << std::optional<QString>(u"自定义磅单1"_s) << true
                                   << true;
    QTest::newRow("existing, No") << u"H金额磅单"_s << std::optional<QString>(u"自定义磅单1"_s) << false
                                  << false;
    QTest::newRow("current ticket") << u"当前磅单"_s << std::optional<QString>(u"自定义磅单2"_s) << true
                                    << true;
    QTest::newRow("cancelled") << u"H金额磅单"_s << std::optional<QString>() << false << false;
    // A name with '/' and ':' is not a usable file name and must give a warning and no copy.
    QTest::newRow("not a file name") << u"H金额磅单"_s << std::optional<QString>(u"a/b:c"_s) << false
                                     << false;
}

void TicketDesignerTest::copiesWithOverwriteQuestion()
{
    QFETCH(QString, node);
    QFETCH(std::optional<QString>, name);
    QFETCH(bool, overwrite);
    QFETCH(bool, copied);
    TestFolder t;
    TicketDesignerWindow w(t.ctx());
    // Copying 当前磅单 copies the default ticket's file; any other node copies its own template.
    const QString source =
        node == u"当前磅单"_s ? Tickets::defaultTicketPath(t.dm()) : Tickets::templatePath(t.folder(), node);
    const QString target = name ? Tickets::templatePath(t.folder(), *name) : QString();
    // The target's content is taken before the click, so the final comparison shows whether the
    // click wrote to it.
    const QByteArray before = target.isEmpty() ? QByteArray() : contentOf(target);
    w.choose(node);
    // Both answers are queued before the click; the prompter hands them out in the order the
    // window asks.
    t.prompter.texts.enqueue(name);
    t.prompter.answers.enqueue(overwrite);
    click(w, u"ToolButton3"_s);
    // The first prompt is always the name input, even when it is then cancelled.
    const auto input = t.prompter.calls.first();
    QCOMPARE(input.kind, u"input"_s);
    QCOMPARE(input.title, u"复制的磅单名称"_s);
    // After a cancelled input nothing else is checked.
    if (!name)
        return;
    const bool existed = !before.isEmpty();
    // The overwrite question is asked exactly when the target already had content.
    QCOMPARE(t.prompter.textsOf(u"yesno"_s).size(), existed ? 1 : 0);
    if (name->contains(u'/'))
        QCOMPARE(t.prompter.textsOf(u"warning"_s).size(), 1);
    // For example, "existing, No" leaves the old bytes, while "existing, Yes" and "new name" leave
    // a byte copy of the source.
    QCOMPARE(contentOf(target), copied ? contentOf(source) : before);
}

void TicketDesignerTest::importsOnlyTemplates()
{
    TestFolder t;
    TicketDesignerWindow w(t.ctx());
    const QString target = Tickets::templatePath(t.folder(), u"自定义磅单1"_s);
    const QByteArray before = contentOf(target);
    w.choose(u"自定义磅单1"_s);

    // Option.ini is not a ticket template: the import is refused, the target stays as it was and
    // the last prompt quotes the path.
    const QString notTemplate = t.path(u"Option.ini"_s);
    t.prompter.texts.enqueue(notTemplate);
    click(w, u"ToolButton4"_s);
    QCOMPARE(contentOf(target), before);
    QVERIFY(t.prompter.lastText().contains(notTemplate));

    // No path stands for a cancelled file dialog; nothing changes.
    t.prompter.texts.enqueue(std::nullopt);
    click(w, u"ToolButton4"_s);
    QCOMPARE(contentOf(target), before);

    const QString other = Tickets::templatePath(t.folder(), u"POS58"_s);
    t.prompter.texts.enqueue(other);
    click(w, u"ToolButton4"_s);
    QCOMPARE(contentOf(target), contentOf(other));
    // A width of 58 mm shows the preview was reloaded from the imported POS58 content.
    QCOMPARE(w.preview().report().pages.value(0).sizeMm.width(), 58.0);
    QVERIFY(t.prompter.textsOf(u"warning"_s).isEmpty());

    // A ticket with its font name (宋体) in GBK is taken as it is, with a word on the code page.
    const QString local = t.path(u"旧磅单.fr3"_s);
    const QByteArray localTicket =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"4.9\"><TfrxReportPage "
        "Name=\"Page1\">"
        "<TfrxReportTitle Name=\"ReportTitle1\" Height=\"40\" Top=\"0\" Width=\"700\">"
        "<TfrxMemoView Name=\"Title\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"20\" Font.Charset=\"134\" "
        "Font.Name=\"\xCB\xCE\xCC\xE5\" Text=\"\xE8\xBF\x87\xE7\xA3\x85\xE5\x8D\x95\"/>"
        "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
    {
        QFile file(local);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(localTicket);
    }
    t.prompter.texts.enqueue(local);
    click(w, u"ToolButton4"_s);
    // The GBK ticket is stored exactly as read, without re-encoding.
    QCOMPARE(contentOf(target), localTicket);
    QCOMPARE(t.prompter.textsOf(u"warning"_s).size(), 1);
    QVERIFY2(t.prompter.textsOf(u"warning"_s)[0].contains(u"GBK"_s), qPrintable(t.prompter.lastText()));
    // The preview still shows the title memo's text after the import.
    QCOMPARE(w.preview().report().pages.value(0).objects.value(0).object.text, u"过磅单"_s);
}

void TicketDesignerTest::testPrintUsesNewestRecord()
{
    TestFolder t;
    storeRecord(t, u"苏C3"_s);
    TicketDesignerWindow w(t.ctx());
    QStringList printed;
    // The print function replaces the real printer; returning no string means the print went out.
    w.setPrintFunction([&](const PreparedReport& r) {
        for (const PreparedObject& o : r.pages.value(0).objects)
            printed.append(o.object.text);
        return std::optional<QString>();
    });
    w.choose(u"H金额磅单"_s);
    click(w, u"ToolButton5"_s);
    QVERIFY(printed.contains(u"苏C3"_s));
    // The 710 amount from storeRecord appears on the ticket written out in words.
    QVERIFY(printed.contains(u"柒佰壹拾元整"_s));
    // A returned string is taken as the print error and shown once through an error prompt.
    w.setPrintFunction([](const PreparedReport&) { return std::optional<QString>(u"没有可用的打印机"_s); });
    click(w, u"ToolButton5"_s);
    QCOMPARE(t.prompter.textsOf(u"error"_s), QStringList{u"没有可用的打印机"_s});
}

void TicketDesignerTest::editsTheChosenTicket()
{
    TestFolder t;
    storeRecord(t, u"苏D4"_s);
    TicketDesignerWindow w(t.ctx());
    // The designer gets the newest record's columns and saves to the chosen file.
    w.setDesignerRunner([](ReportDesignerWindow& designer) {
        // The first field offered is the dataset's 编号 column, taken from the newest record.
        QCOMPARE(designer.findChild<QListWidget*>(u"FieldList"_s)->item(0)->text(),
                 u"[frxDBDataset1.\"编号\"]"_s);
        const ObjectRef made = designer.design().addObject(0, ObjectKind::Memo, {0, 0}, u"设计器加的字"_s);
        QVERIFY(designer.design().isValid(made));
        // save() writes to the ticket chosen in the window, here 自定义磅单1.
        QVERIFY(designer.save());
    });
    w.choose(u"自定义磅单1"_s);
    click(w, u"ToolButton2"_s);
    // The saved file must still read back as a report.
    QVERIFY(Fr3File::read(Tickets::templatePath(t.folder(), u"自定义磅单1"_s)).report);
    // The preview is refreshed after designing and shows both the added memo and the newest
    // record.
    QVERIFY(shown(w).contains(u"设计器加的字"_s));
    QVERIFY(shown(w).contains(u"苏D4"_s));
}

void TicketDesignerTest::paperConversion_data()
{
    QTest::addColumn<QString>("centimetres");
    // Centimetres times 10000, rounded to 0.1 mm: 9.506 cm is 95060, which rounds to 95100.
    QTest::addColumn<int>("thousandths"); // -1: refused
    QTest::newRow("24.00") << u"24.00"_s << 240000;
    QTest::newRow("9.50") << u"9.50"_s << 95000;
    QTest::newRow("rounded to 0.1 mm") << u"9.506"_s << 95100;
    QTest::newRow("blanks") << u" 21 "_s << 210000;
    // Text that is not a number, empty text, zero and negative values all throw ConversionError.
    QTest::newRow("not a number") << u"二十"_s << -1;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("zero") << u"0"_s << -1;
    QTest::newRow("negative") << u"-5"_s << -1;
}

void TicketDesignerTest::paperConversion()
{
    QFETCH(QString, centimetres);
    QFETCH(int, thousandths);
    if (thousandths < 0)
        QVERIFY_THROWS_EXCEPTION(ConversionError, CustomPaper::thousandthsOfMm(centimetres));
    else
        QCOMPARE(CustomPaper::thousandthsOfMm(centimetres), thousandths);
}

void TicketDesignerTest::paperSavedOnlyWhenPrinterAnswers()
{
    TestFolder t;
    // Each run opens a fresh dialog, fakes the printer check, fills the name and width, presses
    // BitBtn1 and returns the dialog's result.
    const auto run = [&](const QString& name, const QString& width, bool printer) -> int {
        CustomPaperWindow w(t.ctx());
        w.setPrinterCheck([printer] { return printer; });
        w.findChild<QLineEdit*>(u"Edit1"_s)->setText(name);
        w.findChild<QLineEdit*>(u"Edit2"_s)->setText(width);
        click(w, u"BitBtn1"_s);
        return w.result();
    };
    {
        // An untouched dialog shows the stored paper, here zdy, 24.00 by 9.50.
        CustomPaperWindow w(t.ctx());
        QCOMPARE(w.windowTitle(), u"设置自定义打印纸张"_s);
        QCOMPARE(w.findChild<QLineEdit*>(u"Edit1"_s)->text(), u"zdy"_s);
        QCOMPARE(w.findChild<QLineEdit*>(u"Edit2"_s)->text(), u"24.00"_s);
        QCOMPARE(w.findChild<QLineEdit*>(u"Edit3"_s)->text(), u"9.50"_s);
    }
    // When the printer does not answer, the dialog is rejected with PrinterFailed and the stored
    // paper keeps its name.
    QCOMPARE(run(u"三联单"_s, u"24.10"_s, false), int(QDialog::Rejected));
    QCOMPARE(t.prompter.textsOf(u"error"_s), QStringList{CustomPaperWindow::PrinterFailed});
    QCOMPARE(CustomPaper::read(t.dm()).name, u"zdy"_s);
    // A width that is not a number is refused with a second error, and the stored width is
    // unchanged.
    QCOMPARE(run(u"三联单"_s, u"二十四"_s, true), int(QDialog::Rejected));
    QCOMPARE(t.prompter.textsOf(u"error"_s).size(), 2);
    QCOMPARE(CustomPaper::read(t.dm()).width, u"24.00"_s);

    QCOMPARE(run(u"三联单"_s, u"24.10"_s, true), int(QDialog::Accepted));
    // A second run with the same name changes that paper; there is only ever the one.
    QCOMPARE(run(u"三联单"_s, u"24.20"_s, true), int(QDialog::Accepted));
    const CustomPaper saved = CustomPaper::read(t.dm());
    QCOMPARE(saved.name, u"三联单"_s);
    QCOMPARE(saved.width, u"24.20"_s);
    // The length was never edited, so it keeps 9.50.
    QCOMPARE(saved.length, u"9.50"_s);
    ReportPage page;
    page.paperWidth = 242;
    page.paperHeight = 95;
    // A 242×95 mm page matches the saved 24.20×9.50 cm paper, so the page is known by that paper's
    // name.
    QCOMPARE(Tickets::customPaperName(t.dm(), page), u"三联单"_s);
}

QTEST_MAIN(TicketDesignerTest)
#include "tst_ticketdesigner.moc"
