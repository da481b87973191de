#pragma once

#include "FakeSerialLine.h"
#include "Frames.h"
#include "TestFolder.h"
#include "gui/weighing/WeighStation.h"

#include <QApplication>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

/** The weighing station on a test folder, shown and active, driven through its keys as an operator does. */
class StationDriver
{
public:
    explicit StationDriver(TestFolder& t) : m_t(t), w(new WeighStation(t.ctx()))
    {
        line = FakeSerialLine::latest();
        w->resize(1280, 800);
        w->show();
        QApplication::setActiveWindow(w);
        if (!QTest::qWaitForWindowActive(w))
            qWarning("the station is not the active window");
    }
    /** Closes the station, answering its question to leave with yes. */
    ~StationDriver()
    {
        if (!w)
            return;
        m_t.prompter.answers.enqueue(true);
        w->close();
    }
    Q_DISABLE_COPY_MOVE(StationDriver)

    /**
     * The indicator settles on a weight: two frames push the old ones out of the reader's three-chunk
     * window, three more light the stable lamp.
     */
    void weigh(int kg)
    {
        for (int i = 0; i < 5; ++i)
            line->push(stxFrame(kg));
    }
    /** The input box of a field; nullptr when the layout shows none. */
    QLineEdit* box(const QString& field) const
    {
        for (QLineEdit* edit : w->findChildren<QLineEdit*>())
            if (edit->objectName().startsWith(QStringLiteral("EIT")) &&
                edit->property("field").toString() == field)
                return edit;
        return nullptr;
    }
    /** Types into a box as an input method commits text (Chinese included). */
    void type(const QString& field, const QString& text)
    {
        QLineEdit* b = box(field);
        QVERIFY2(b, qPrintable(field));
        b->setFocus();
        if (text.isEmpty()) {
            b->clear();
            return;
        }
        b->selectAll();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(b, &commit);
    }
    /** The fields a first weighing must have filled in when the boxes are checked at the first pass. */
    void typeFields(const QString& plate, const QString& product = QStringLiteral("黄沙"))
    {
        type(QStringLiteral("车号"), plate);
        type(QStringLiteral("品名"), product);
        type(QStringLiteral("发货方"), QStringLiteral("江苏发货公司"));
        type(QStringLiteral("收货方"), QStringLiteral("上海收货公司"));
        type(QStringLiteral("承运方"), QStringLiteral("李四车队"));
    }
    /** The plate, and with `allFields` every other open box, set directly. */
    void fill(const QString& plate, bool allFields = true)
    {
        for (QLineEdit* b : w->findChildren<QLineEdit*>()) {
            if (!b->objectName().startsWith(QStringLiteral("EIT")) || !b->isEnabled())
                continue;
            const bool isPlate = b->property("field").toString() == QStringLiteral("车号");
            b->setText(isPlate ? plate : allFields ? QStringLiteral("1") : QString());
        }
    }
    void key(Qt::Key k)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w.data();
        QTest::keyClick(target, k);
    }
    /** One pass: plate and fields typed, weight steady, F1, F2. */
    void pass(const QString& plate, int kg)
    {
        typeFields(plate);
        weigh(kg);
        key(Qt::Key_F1);
        key(Qt::Key_F2);
    }
    QString text(const QString& name) const { return w->findChild<QLineEdit*>(name)->text(); }
    bool canSave() const { return w->findChild<QPushButton*>(QStringLiteral("BitBtn2"))->isEnabled(); }
    QString pane(int i) const
    {
        return w->findChild<QLabel*>(QStringLiteral("StatusPane") + QString::number(i))->text();
    }
    QTableView* grid() const { return w->findChild<QTableView*>(QStringLiteral("DBGrid1")); }
    QString plateDisplay() const { return w->findChild<QGroupBox*>(QStringLiteral("groupbox1"))->title(); }
    /** A picture of the station into the folder WEIGHT_SCREENSHOTS names, when it names one. */
    void shoot(const QString& name) const
    {
        if (const QString dir = qEnvironmentVariable("WEIGHT_SCREENSHOTS"); !dir.isEmpty())
            w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    TestFolder& m_t;
    QPointer<WeighStation> w;
    FakeSerialLine* line = nullptr;
};
