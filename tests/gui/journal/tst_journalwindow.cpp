/*
 * These tests drive the journal check window, the ticket check, the site-key creation, the recycle
 * bin and the query grid marks against a real TestFolder database. Records are made by
 * savedRecord, which inserts a weighing and journals it the way a station save does. Tests then
 * change rows behind the journal's back with plain SQL and check how each window reports it.
 * Findings are read from the result list by their red foreground, and grid marks by sampling pixel
 * colours from a grab of the grid.
 */
#include "TestFolder.h"
#include "core/data/Sql.h"
#include "core/data/TableEditModel.h"
#include "core/journal/Journal.h"
#include "core/journal/JournalCheck.h"
#include "core/journal/TicketSeal.h"
#include "core/records/RecordEditing.h"
#include "gui/audit/ReviewWindows.h"
#include "gui/journal/JournalMarks.h"
#include "gui/journal/JournalWindow.h"
#include "gui/records/QueryWindow.h"
#include "gui/widgets/EditGrid.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

/** A completed record as the station's saves journal it; its number. */
qlonglong savedRecord(TestFolder& t)
{
    const QSqlDatabase db = t.dm().weightdatabase();
    qlonglong number = 0;
    // The insert and its journal entry share one transaction, so they are committed together or
    // not at all.
    Sql::inTransaction(db, [&] {
        number =
            Sql::exec(db,
                      u"INSERT INTO weight (车号, 皮重, 毛重, 净重) VALUES ('苏A1', 15000, 40000, 25000)"_s)
                .lastInsertId()
                .toLongLong();
        // Journals the new row under the insert's lastInsertId, so the journal describes exactly
        // the row just written.
        t.dm().journal().recordChanged(db, Journal::OnePass, u"admin"_s, number);
    });
    return number;
}

QStringList redLines(const QListWidget* list)
{
    QStringList lines;
    // Only items drawn in red count: findings and failures. Plain progress lines are left out.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->foreground().color() == Qt::red)
            lines.append(list->item(i)->text());
    return lines;
}

} // namespace

/** 数据校验 as an operator uses it: verify, paste a ticket's text, make a new key. */
class JournalWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each slot builds its own TestFolder, so no test sees another's records, key or journal.
    void findingsShowInRed();
    void pastedTicketIsChecked();
    void administratorMakesANewKey();
    void recycleBinRestoresADeletedRecord();
    void queryWindowMarksAFailingRecord();
};

void JournalWindowTest::findingsShowInRed()
{
    TestFolder t;
    savedRecord(t);
    JournalWindow window(t.ctx());
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>(u"BitBtn1"_s), Qt::LeftButton);
    QCOMPARE(redLines(window.results()), QStringList());
    QCOMPARE(window.results()->item(window.results()->count() - 1)->text(),
             u"校验完成：1 条日志，1 条记录，0 处问题"_s);

    // The UPDATE bypasses the journal. The next check must report the net weight as changed
    // outside the program, showing both the journalled and the stored value.
    Sql::exec(t.dm().weightdatabase(), u"UPDATE weight SET 净重 = 26000"_s);
    QTest::mouseClick(window.findChild<QPushButton*>(u"BitBtn1"_s), Qt::LeftButton);
    QCOMPARE(redLines(window.results()),
             QStringList({u"记录 1 在程序之外被修改：“净重”日志中为 25000，数据库中为 26000"_s,
                          u"校验完成：1 条日志，1 条记录，1 处问题"_s}));
    // Saves a picture of the window to the temp folder; nothing compares against it.
    window.grab().save(QDir::temp().filePath(u"journalwindow.png"_s));
}

void JournalWindowTest::pastedTicketIsChecked()
{
    TestFolder t;
    const qlonglong number = savedRecord(t);
    const QString text = TicketSeal::textFor(t.dm().weightdatabase(), t.dm().dialect(), number);
    JournalWindow window(t.ctx());
    auto* edit = window.findChild<QLineEdit*>(u"TicketEdit"_s);
    edit->setText(text);
    QTest::mouseClick(window.findChild<QPushButton*>(u"BitBtn2"_s), Qt::LeftButton);
    QCOMPARE(redLines(window.results()), QStringList());
    QCOMPARE(window.results()->item(window.results()->count() - 1)->text(), u"磅单有效"_s);

    // Changing one field of the ticket text must break its seal. Pressing Return in the edit runs
    // the same check as the button.
    edit->setText(QString(text).replace(u"|25000|"_s, u"|25001|"_s));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(redLines(window.results()).contains(u"磅单无效"_s));
}

void JournalWindowTest::administratorMakesANewKey()
{
    TestFolder t;
    // With the key file removed and the journal open, the window offers to make a new key.
    QFile::remove(t.path(SiteKey::FileName));
    t.dm().journal().open(t.dm().weightdatabase());
    t.addUser(u"司磅员"_s);
    JournalWindow window(t.ctx());
    auto* newKey = window.findChild<QPushButton*>(u"BitBtn3"_s);
    QVERIFY(newKey->isEnabled());
    QVERIFY(window.findChild<QLabel*>(u"KeyLabel"_s)->text().contains(u"站点密钥文件缺失"_s));

    t.ctx().login.CurrentOperator = u"司磅员"_s;
    QTest::mouseClick(newKey, Qt::LeftButton);
    // A user other than admin is refused, and no key is made.
    QCOMPARE(t.prompter.lastText(), JournalWindow::NoRightMessage);
    QVERIFY(!t.dm().journal().hasKey());

    t.ctx().login.CurrentOperator = u"admin"_s;
    // The queued true answers the confirmation, so the key is made.
    t.prompter.answers.enqueue(true);
    QTest::mouseClick(newKey, Qt::LeftButton);
    QVERIFY(t.dm().journal().hasKey());
    QVERIFY(!newKey->isEnabled());
    QVERIFY(QFile::exists(t.path(SiteKey::FileName)));
    // The journal then holds exactly one event: the new key.
    QCOMPARE(t.joined(u"SELECT Event FROM Journal"_s, u","_s), Journal::NewKey);
}

void JournalWindowTest::recycleBinRestoresADeletedRecord()
{
    TestFolder t;
    const qlonglong number = savedRecord(t);
    savedRecord(t);
    TableEditModel model(t.dm().weightdatabase(), t.dm().dialect(), u"weight"_s, u"编号"_s);
    model.load({}, {}, {}, u"编号"_s);
    // The model is loaded sorted by number, so row 0 is the first record, whose number was kept.
    QVERIFY(RecordEditing(t.dm(), t.ctx().login).deleteRow(model, 0));
    QCOMPARE(t.count(u"weight"_s), 1);

    t.clock.current = QDateTime::currentDateTime();
    RecycleBinWindow bin(t.ctx());
    bin.show();
    auto* restore = bin.findChild<QPushButton*>(u"RestoreButton"_s);
    QVERIFY(restore->isEnabled());
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(t.prompter.lastText(), u"编号为 %1 的记录已恢复。"_s.arg(number));
    QCOMPARE(t.joined(u"SELECT 编号 FROM weight ORDER BY 编号"_s, u","_s), u"1,2"_s);
    QCOMPARE(t.joined(u"SELECT 净重 FROM weight WHERE 编号 = 1"_s, u","_s), u"25000"_s);
    QCOMPARE(t.dm().QueryScalar(u"SELECT Event FROM Journal ORDER BY Seq DESC"_s), Journal::RecordRestored);
    // A restore is journalled as such, so the journal check still finds nothing wrong.
    QVERIFY(JournalCheck::verify(t.dm().weightdatabase(), t.dm().dialect(), {t.folder()}).clean());

    // Once back, it cannot come back twice.
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(t.prompter.lastText(), u"编号为 1 的记录仍然存在，不能恢复。"_s);
}

void JournalWindowTest::queryWindowMarksAFailingRecord()
{
    TestFolder t;
    savedRecord(t);
    savedRecord(t);
    Sql::exec(t.dm().weightdatabase(), u"UPDATE weight SET 净重 = 26000 WHERE 编号 = 2"_s);
    QueryWindow window(t.ctx(), QueryWindow::Opening::NewestNow);
    window.show();
    auto* grid = window.findChild<EditGrid*>(u"DBGrid1"_s);
    QTRY_COMPARE(grid->model()->rowCount(), 2);
    // Clearing the selection keeps the selection highlight from covering the mark colour in the
    // grabbed image.
    grid->selectionModel()->clear();
    const QImage shot = grid->viewport()->grab().toImage();
    const auto cellColour = [&](int row) {
        const QRect r = grid->visualRect(grid->model()->index(row, 1));
        // Samples a pixel 2 pixels inside the top-left corner of the row's column-1 cell, where
        // the cell background shows.
        return shot.pixelColor(r.left() + 2, r.top() + 2);
    };
    // Newest first: the changed record 2 is red, record 1 is not.
    QCOMPARE(cellColour(0), JournalMarks::Colour);
    QVERIFY(cellColour(1) != JournalMarks::Colour);
}

QTEST_MAIN(JournalWindowTest)
#include "tst_journalwindow.moc"
