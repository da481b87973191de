/*
 * Checks the push queue window against events queued by journalled edits while a webhook is set in
 * the folder's ini file. queueTwoEvents writes the webhook and records two edits, which leaves two
 * rows in PushQueue. The first test marks record 1 as failed, checks the listing, the retry and
 * the window's own follow-up when rows are delivered behind its back, then the refresh button. The
 * second test shows the notes and messages for a folder with no webhook.
 */
#include "TestFolder.h"
#include "core/data/IniFile.h"
#include "core/data/Sql.h"
#include "core/journal/Journal.h"
#include "core/push/PushQueue.h"
#include "gui/push/PushQueueWindow.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class PushQueueWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsWaitingAndFailedAndRetries();
    void aFolderWithoutWebhookSaysSo();
};

namespace {

/** Two records edited with the webhook set: two events in the queue. */
void queueTwoEvents(TestFolder& t)
{
    // The URL must come back unchanged in the window's webhook label.
    IniFile(t.dm().iniPath())
        .writeString(PushQueue::Section, PushQueue::WebhookKey, u"http://127.0.0.1:9/hook"_s);
    const QSqlDatabase db = t.dm().weightdatabase();
    Sql::exec(db, u"INSERT INTO weight (车号, 毛重, 皮重, 净重) VALUES ('A1', 3, 1, 2), ('A2', 3, 1, 2)"_s);
    // Both edits are journalled in one transaction; each recordChanged call with the webhook set
    // queues one event.
    Sql::inTransaction(db, [&] {
        for (qlonglong record : {1, 2})
            t.dm().journal().recordChanged(db, Journal::Edited, u"admin"_s, record);
    });
}

void click(PushQueueWindow& w, const QString& button)
{
    QTest::mouseClick(w.findChild<QPushButton*>(button), Qt::LeftButton);
}

} // namespace

void PushQueueWindowTest::listsWaitingAndFailedAndRetries()
{
    TestFolder t;
    queueTwoEvents(t);
    const QSqlDatabase db = t.dm().weightdatabase();
    // Three attempts, a later next-send time and an error text mark record 1's event as failed;
    // the time is bound as epoch milliseconds in a double.
    Sql::exec(db,
              u"UPDATE PushQueue SET 尝试次数 = 3, 下次发送 = ?, 最后错误 = 'HTTP 503 Service Unavailable' "
              "WHERE 记录编号 = 1"_s,
              {double(QDateTime(QDate(2030, 1, 1), QTime(8, 0)).toMSecsSinceEpoch())});
    PushQueueWindow w(t.ctx());
    QCOMPARE(w.findChild<QLabel*>(u"WebhookLabel"_s)->text(),
             PushQueueWindow::WebhookNote.arg(u"http://127.0.0.1:9/hook"_s).arg(2));
    QTableWidget* grid = w.grid();
    QCOMPARE(grid->rowCount(), 2);
    // The failed event is listed first, with 修改 as its event for Journal::Edited and its error
    // text in column 7.
    QCOMPARE(grid->item(0, 1)->text(), PushQueueWindow::FailedStatus);
    QCOMPARE(grid->item(0, 2)->text(), u"修改"_s);
    QCOMPARE(grid->item(0, 6)->text(), u"2030-01-01 08:00:00"_s);
    QCOMPARE(grid->item(0, 7)->text(), u"HTTP 503 Service Unavailable"_s);
    QCOMPARE(grid->item(1, 1)->text(), PushQueueWindow::WaitingStatus);
    w.grab().save(QDir::temp().filePath(u"push-queue.png"_s));

    click(w, u"BitBtn1"_s);
    // Retry reports both events and shows 立即 in place of the scheduled time.
    QCOMPARE(t.prompter.lastText(), PushQueueWindow::RetryMessage.arg(2));
    QCOMPARE(grid->item(0, 6)->text(), u"立即"_s);
    // Delivered events leave the list, as the sender delivers them, without 刷新.
    Sql::exec(db, u"UPDATE PushQueue SET 已发送 = TRUE WHERE 记录编号 = 1"_s);
    // Waits up to three follow-up periods for the window's own rereading to drop the delivered
    // row.
    QTRY_COMPARE_WITH_TIMEOUT(grid->rowCount(), 1, PushQueueWindow::FollowMilliseconds * 3);
    QCOMPARE(grid->item(0, 1)->text(), PushQueueWindow::WaitingStatus);
    Sql::exec(db, u"UPDATE PushQueue SET 已发送 = TRUE"_s);
    // BitBtn2 rereads the queue at once, without waiting for the timer.
    click(w, u"BitBtn2"_s);
    QCOMPARE(grid->rowCount(), 0);
}

void PushQueueWindowTest::aFolderWithoutWebhookSaysSo()
{
    TestFolder t;
    PushQueueWindow w(t.ctx());
    QCOMPARE(w.findChild<QLabel*>(u"WebhookLabel"_s)->text(), PushQueueWindow::NoWebhookNote);
    QCOMPARE(w.grid()->rowCount(), 0);
    click(w, u"BitBtn1"_s);
    // With nothing queued, retry shows NothingToRetryMessage rather than a count of zero.
    QCOMPARE(t.prompter.lastText(), PushQueueWindow::NothingToRetryMessage);
}

QTEST_MAIN(PushQueueWindowTest)
#include "tst_pushqueuewindow.moc"
