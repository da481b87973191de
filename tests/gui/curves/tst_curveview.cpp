// The curve of a black box load in the viewer: drawn when its row is chosen, exported as PNG.
#include "CurveShapes.h"
#include "TestFolder.h"
#include "core/curves/Detectors.h"
#include "core/data/Dialect.h"
#include "core/data/Sql.h"
#include "gui/audit/ReviewWindows.h"
#include "gui/curves/CurveView.h"

#include <QAbstractSeries>
#include <QChart>
#include <QImage>
#include <QLineSeries>
#include <QTableView>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class CurveViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void viewerDrawsTheChosenLoad();
};

void CurveViewTest::viewerDrawsTheChosenLoad()
{
    TestFolder t;
    const QDateTime day = t.clock.current;
    // A remote-controlled step, weighed with F1 and F2; and an older row without a curve.
    WeightCurve remote =
        curveOf(u"on 25000 20; hold 25000 5; hold 25400 4; F1 25400; hold 25400 2; F2 25400; on 1500 15"_s);
    remote.start = day.addSecs(3600);
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO 黑匣子数据 (重量, 时间, 操作人) VALUES (18000, ?, 'admin')"_s,
              {Dialect::dateTimeText(day.addSecs(1800))});
    Sql::exec(t.dm().weightdatabase(),
              u"INSERT INTO 黑匣子数据 (重量, 时间, 操作人, 曲线, 异常) VALUES (?, ?, 'admin', ?, 'jump')"_s,
              {remote.peakKg(), Dialect::dateTimeText(day.addSecs(3660)), CurveCodec::toText(remote)});

    BlackBoxWindow w(t.ctx());
    w.show();
    auto* grid = w.findChild<QTableView*>();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    CurveView* view = w.curveView();
    const QList<QAbstractSeries*> series = view->chart()->series();
    QStringList names;
    for (const QAbstractSeries* s : series)
        if (!s->name().isEmpty())
            names.append(s->name());
    QCOMPARE(names, (QStringList{u"稳定"_s, u"重量"_s, u"异常"_s, u"F1 取重"_s, u"F2 保存"_s}));
    QVERIFY(view->chart()->title().contains(u"峰值 25400 kg"_s));

    QTest::qWait(50); // the chart lays itself out on the next turn of the event loop
    const QString png = t.path(u"curve.png"_s);
    t.prompter.texts.enqueue(png);
    QTest::mouseClick(w.findChild<QWidget*>(u"ExportCurve"_s), Qt::LeftButton);
    QImage picture(png);
    QVERIFY(!picture.isNull() && picture.width() > 300);
    if (qEnvironmentVariableIsSet("WEIGHT_SCREENSHOTS"))
        w.grab().save(qEnvironmentVariable("WEIGHT_SCREENSHOTS") + u"/blackbox-curve.png"_s);

    // The row without a curve says so.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QCOMPARE(view->chart()->title(), BlackBoxWindow::NoCurveText);
    QVERIFY(view->chart()->series().isEmpty());
}

QTEST_MAIN(CurveViewTest)
#include "tst_curveview.moc"
