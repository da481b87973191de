#include "IndicatorWindowsTest.h"

#include "FakeSerialLine.h"
#include "TestFolder.h"
#include "core/data/Errors.h"
#include "core/data/Sql.h"
#include "core/indicator/IndicatorModel.h"
#include "core/indicator/Protocols.h"
#include "gui/indicator/CommunicationSetupWindow.h"

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Seeded = u"通用连续输出仪表"_s;

QComboBox* box(QWidget& w, const QString& name)
{
    auto* b = w.findChild<QComboBox*>(name);
    if (!b)
        qFatal("no %s", qPrintable(name));
    return b;
}

QLineEdit* edit(QWidget& w, const QString& name)
{
    auto* e = w.findChild<QLineEdit*>(name);
    if (!e)
        qFatal("no %s", qPrintable(name));
    return e;
}

void pick(QComboBox* combo, const QString& item)
{
    const int index = combo->findText(item);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

int selectedCount(TestFolder& t)
{
    return Sql::scalar(t.dm().Parameters(), u"SELECT count(*) FROM Com_parameter WHERE 是否选择"_s).toInt();
}

/** The model the station reads (on a server the station's own choice, beside the shared table). */
QString selectedName(TestFolder& t)
{
    const std::optional<IndicatorModel> model = IndicatorModels::selected(t.dm());
    return model ? model->name : QString();
}

void addModel(TestFolder& t, const QString& name, const QString& weightOffset)
{
    IndicatorModel m;
    m.name = name;
    m.wiring = u"反向"_s;
    m.Commname = u"COM3"_s;
    m.Baudrate = u"4800"_s;
    m.Parity = u"Even"_s;
    m.Bytesize = u"7"_s;
    m.Stopbits = u"2"_s;
    m.Direction = false;
    m.CountChar = u"30"_s;
    m.StarChar = u"="_s;
    m.StarWeightChar = weightOffset;
    m.WeightCharCount = u"7"_s;
    m.StarOrderChar = u"0"_s;
    m.OrderCharCount = u"0"_s;
    m.OrderChar2 = u"S"_s;
    m.OrderChar3 = u"M"_s;
    IndicatorModels::save(t.dm().Parameters(), m);
}

} // namespace

void IndicatorWindowsTest::windowShowsSelectedModel()
{
    TestFolder t;
    addModel(t, u"反向仪表"_s, u"1"_s);
    Sql::exec(t.dm().Parameters(), u"UPDATE Com_parameter SET 是否选择 = (仪表型号 = ?)"_s, {Seeded});

    CommunicationSetupWindow w(t.ctx());
    QCOMPARE(w.objectName(), u"Tparameters_comfrm"_s);
    QCOMPARE(w.windowTitle(), u"通讯参数设置"_s);
    QComboBox* models = box(w, u"ComboBox6"_s);
    // The folder's models (today's generic one first, then one per protocol), the added one, the new one.
    QCOMPARE(models->count(), Protocols::names().size() + 2);
    QCOMPARE(models->itemText(0), Seeded);
    QCOMPARE(models->itemText(models->count() - 2), u"反向仪表"_s);
    QCOMPARE(models->itemText(models->count() - 1), u"新建一个型号"_s);
    QCOMPARE(models->currentText(), Seeded);
    QCOMPARE(box(w, u"ComboBox2"_s)->currentText(), u"9600"_s);
    QCOMPARE(box(w, u"ComboBox3"_s)->currentText(), u"None"_s);
    QCOMPARE(box(w, u"ComboBox7"_s)->currentText(), u"True"_s);
    QCOMPARE(edit(w, u"Edit2"_s)->text(), u"18"_s);
    // STX and ETX look alike as symbols: the start-character box names them.
    QCOMPARE(edit(w, u"Edit3"_s)->text(), u"⟨STX⟩"_s);
    QCOMPARE(edit(w, u"Edit4"_s)->text(), u"-"_s);
    QCOMPARE(edit(w, u"Edit5"_s)->text(), u"2"_s);
    QCOMPARE(edit(w, u"Edit6"_s)->text(), u"6"_s);
    QCOMPARE(box(w, u"ComboBox2"_s)->lineEdit()->maxLength(), 6);
    QVERIFY(w.findChild<QPushButton*>(u"BitBtn4"_s));
    QVERIFY(t.prompter.calls.isEmpty());
}

void IndicatorWindowsTest::windowNewModelPrepares()
{
    TestFolder t;
    CommunicationSetupWindow w(t.ctx());
    box(w, u"ComboBox7"_s)->setCurrentText(u"False"_s);
    pick(box(w, u"ComboBox6"_s), u"新建一个型号"_s);

    // Three boxes change; the rest keep the model shown before, to be edited into the new one.
    QCOMPARE(box(w, u"ComboBox7"_s)->currentText(), u"True"_s);
    QCOMPARE(edit(w, u"Edit1"_s)->text(), u"未知"_s);
    QCOMPARE(edit(w, u"Edit2"_s)->text(), u"18"_s);
    QCOMPARE(edit(w, u"Edit5"_s)->text(), u"2"_s);
    QCOMPARE(box(w, u"ComboBox6"_s)->currentText(), u"新建一个型号"_s);

    // Saved as it stands, the model is called so.
    w.findChild<QPushButton*>(u"BitBtn4"_s)->click();
    QCOMPARE(selectedName(t), u"新建一个型号"_s);
}

void IndicatorWindowsTest::windowSavesExactlyOneSelected()
{
    TestFolder t;
    {
        CommunicationSetupWindow w(t.ctx());
        pick(box(w, u"ComboBox6"_s), u"新建一个型号"_s);
        box(w, u"ComboBox6"_s)->setEditText(u"  地磅仪表 A  "_s);
        box(w, u"ComboBox1"_s)->setEditText(u"/dev/ttyUSB0"_s);
        box(w, u"ComboBox7"_s)->setEditText(u" false "_s);
        edit(w, u"Edit3"_s)->setText(u"="_s);
        edit(w, u"Edit5"_s)->setText(u"1"_s);
        edit(w, u"Edit6"_s)->setText(u"7"_s);
        edit(w, u"Edit9"_s)->setText(u"ST"_s);
        edit(w, u"Edit10"_s)->setText(u"US"_s);
        w.findChild<QPushButton*>(u"BitBtn4"_s)->click();
        QCOMPARE(t.prompter.calls.size(), 1);
        QCOMPARE(t.prompter.calls[0].kind, u"information"_s);
        QCOMPARE(t.prompter.calls[0].text, u"数据参数保存完毕"_s);
        QCOMPARE(t.prompter.calls[0].title, u"提示"_s);
        QCOMPARE(selectedCount(t), 1);
        QCOMPARE(selectedName(t), u"地磅仪表 A"_s);

        // Saving it again, typed with other blanks, updates the same row.
        box(w, u"ComboBox6"_s)->setEditText(u"地磅仪表 A "_s);
        edit(w, u"Edit6"_s)->setText(u"8"_s);
        w.findChild<QPushButton*>(u"BitBtn4"_s)->click();
        QCOMPARE(Sql::scalar(t.dm().Parameters(), u"SELECT count(*) FROM Com_parameter"_s).toInt(),
                 Protocols::names().size() + 1);
        QCOMPARE(selectedCount(t), 1);
    }

    CommunicationSetupWindow again(t.ctx());
    QCOMPARE(box(again, u"ComboBox6"_s)->currentText(), u"地磅仪表 A"_s);
    QCOMPARE(box(again, u"ComboBox1"_s)->currentText(), u"/dev/ttyUSB0"_s);
    QCOMPARE(box(again, u"ComboBox7"_s)->currentText(), u"False"_s);
    QCOMPARE(edit(again, u"Edit6"_s)->text(), u"8"_s);
    QCOMPARE(edit(again, u"Edit9"_s)->text(), u"ST"_s);
    QCOMPARE(edit(again, u"Edit10"_s)->text(), u"US"_s);
    // The model saved first is no longer the selected one, and still exists. On a server the table's
    // mark stays with the other stations' choice; this station's own is in its settings.
    const std::optional<IndicatorModel> seeded = IndicatorModels::find(t.dm().Parameters(), Seeded);
    QVERIFY(seeded);
    QCOMPARE(seeded->selected, TestFolder::onServer());
    QCOMPARE(selectedName(t), u"地磅仪表 A"_s);
}

void IndicatorWindowsTest::windowChoosesModel()
{
    TestFolder t;
    addModel(t, u"反向仪表"_s, u"1"_s);
    Sql::exec(t.dm().Parameters(), u"UPDATE Com_parameter SET 是否选择 = (仪表型号 = ?)"_s, {Seeded});
    CommunicationSetupWindow w(t.ctx());
    pick(box(w, u"ComboBox6"_s), u"反向仪表"_s);
    QCOMPARE(box(w, u"ComboBox1"_s)->currentText(), u"COM3"_s);
    QCOMPARE(box(w, u"ComboBox3"_s)->currentText(), u"Even"_s);
    QCOMPARE(box(w, u"ComboBox7"_s)->currentText(), u"False"_s);
    QCOMPARE(edit(w, u"Edit3"_s)->text(), u"="_s);
    QCOMPARE(edit(w, u"Edit1"_s)->text(), u"反向"_s);
    QCOMPARE(edit(w, u"Edit4"_s)->text(), QString());
    // Choosing changes nothing stored; only a save selects.
    QCOMPARE(selectedName(t), Seeded);

    // A model that vanished meanwhile empties the boxes.
    Sql::exec(t.dm().Parameters(), u"DELETE FROM Com_parameter WHERE 仪表型号 = ?"_s, {Seeded});
    pick(box(w, u"ComboBox6"_s), Seeded);
    QCOMPARE(edit(w, u"Edit3"_s)->text(), QString());
    QCOMPARE(box(w, u"ComboBox2"_s)->currentText(), QString());
    QCOMPARE(box(w, u"ComboBox7"_s)->currentText(), u"False"_s);
}

void IndicatorWindowsTest::windowShowsTheProtocol()
{
    TestFolder t;
    CommunicationSetupWindow w(t.ctx());
    w.show();
    QComboBox* protocols = box(w, u"ProtocolBox"_s);
    QCOMPARE(protocols->count(), Protocols::names().size());
    QCOMPARE(protocols->currentData().toString(), Protocols::Generic);
    QVERIFY(edit(w, u"Edit5"_s)->isVisible());

    // Every shipped model names its protocol; the frame fields go, the read interval stays.
    for (const ProtocolInfo& p : Protocols::all().mid(1)) {
        pick(box(w, u"ComboBox6"_s), p.title);
        QCOMPARE(protocols->currentData().toString(), p.name);
        QCOMPARE(protocols->currentText(), u"%1（%2）"_s.arg(p.title, p.name));
        for (const QString& frameField : {u"Edit3"_s, u"Edit4"_s, u"Edit5"_s, u"Edit6"_s, u"Edit7"_s})
            QVERIFY2(!edit(w, frameField)->isVisible(), qPrintable(p.name));
        QVERIFY(edit(w, u"Edit2"_s)->isVisible());
    }
    QCOMPARE(box(w, u"ComboBox3"_s)->currentText(), u"Even"_s); // NCI ECR: 7 data bits, even parity

    // A new model starts generic; another protocol chosen by hand is saved with it.
    pick(box(w, u"ComboBox6"_s), u"新建一个型号"_s);
    QCOMPARE(protocols->currentData().toString(), Protocols::Generic);
    QVERIFY(edit(w, u"Edit5"_s)->isVisible());
    box(w, u"ComboBox6"_s)->setEditText(u"一号磅"_s);
    pick(protocols, protocols->itemText(protocols->findData(u"sma"_s)));
    QVERIFY(!edit(w, u"Edit5"_s)->isVisible());
    w.findChild<QPushButton*>(u"BitBtn4"_s)->click();
    QCOMPARE(IndicatorModels::selected(t.dm())->protocol, u"sma"_s);
}

void IndicatorWindowsTest::windowSettingsFile()
{
    TestFolder t;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"tf0.json"_s);
    CommunicationSetupWindow w(t.ctx());
    pick(box(w, u"ComboBox6"_s), u"耀华 XK3190 tf0"_s);
    box(w, u"ComboBox2"_s)->setEditText(u"4800"_s);
    t.prompter.texts.enqueue(path);
    w.findChild<QPushButton*>(u"btnSaveFile"_s)->click();
    QCOMPARE(t.prompter.calls.last().kind, u"information"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(saved.value(u"protocol"_s).toString(), u"yaohua-tf0"_s);
    QCOMPARE(saved.value(u"line"_s).toObject().value(u"baud"_s).toInt(), 4800);
    QVERIFY(!saved.contains(u"port"_s));

    // On the other PC: its own port stays, the rest comes from the file, and nothing is saved yet.
    pick(box(w, u"ComboBox6"_s), Seeded);
    box(w, u"ComboBox1"_s)->setEditText(u"COM9"_s);
    t.prompter.texts.enqueue(path);
    w.findChild<QPushButton*>(u"btnLoadFile"_s)->click();
    QCOMPARE(box(w, u"ComboBox6"_s)->currentText(), u"耀华 XK3190 tf0"_s);
    QCOMPARE(box(w, u"ProtocolBox"_s)->currentData().toString(), u"yaohua-tf0"_s);
    QCOMPARE(box(w, u"ComboBox2"_s)->currentText(), u"4800"_s);
    QCOMPARE(box(w, u"ComboBox1"_s)->currentText(), u"COM9"_s);
    QCOMPARE(IndicatorModels::find(t.dm().Parameters(), u"耀华 XK3190 tf0"_s)->Baudrate, u"9600"_s);
    w.findChild<QPushButton*>(u"BitBtn4"_s)->click();
    const std::optional<IndicatorModel> stored = IndicatorModels::selected(t.dm());
    QCOMPARE(stored->Baudrate, u"4800"_s);
    QCOMPARE(stored->Commname, u"COM9"_s);
    QCOMPARE(stored->protocol, u"yaohua-tf0"_s);

    // A chooser cancelled does nothing; a box the file could not hold is refused before writing.
    const auto calls = t.prompter.calls.size();
    t.prompter.texts.enqueue(std::nullopt);
    w.findChild<QPushButton*>(u"btnLoadFile"_s)->click();
    QCOMPARE(t.prompter.calls.size(), calls + 1); // the chooser itself
    box(w, u"ComboBox2"_s)->setEditText(u"fast"_s);
    w.findChild<QPushButton*>(u"btnSaveFile"_s)->click();
    QCOMPARE(t.prompter.calls.last().kind, u"error"_s);
    QVERIFY(t.prompter.lastText().contains(u"波特率“fast”"_s));
}

void IndicatorWindowsTest::windowRefusesABrokenSettingsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const QByteArray good = R"({"format": "indicator-model", "version": 1, "name": "A", "protocol": "sma",
        "line": {"baud": 9600, "parity": "None", "dataBits": 8, "stopBits": 1, "readInterval": 18}})";
    QTest::newRow("not JSON") << QByteArray("[Com]\nBaud=9600") << u"不是设置文件"_s;
    QTest::newRow("cut short") << good.left(60) << u"不是设置文件"_s;
    QTest::newRow("another format") << QByteArray(good).replace("indicator-model", "report")
                                    << u"不是设置文件"_s;
    QTest::newRow("a later version") << QByteArray(good).replace("\"version\": 1", "\"version\": 2")
                                     << u"更新的程序版本"_s;
    QTest::newRow("unknown protocol")
        << QByteArray(good).replace("sma", "toledo-8888") << u"未知的通讯协议“toledo-8888”"_s;
    QTest::newRow("baud as text") << QByteArray(good).replace("9600", "\"9600\"") << u"波特率"_s;
    QTest::newRow("nine data bits") << QByteArray(good).replace("\"dataBits\": 8", "\"dataBits\": 9")
                                    << u"数据位"_s;
    QTest::newRow("no name") << QByteArray(good).replace("\"A\"", "\" \"") << u"缺少仪表型号"_s;
}

void IndicatorWindowsTest::windowRefusesABrokenSettingsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    TestFolder t;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"broken.json"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    CommunicationSetupWindow w(t.ctx());
    t.prompter.texts.enqueue(path);
    w.findChild<QPushButton*>(u"btnLoadFile"_s)->click();
    QCOMPARE(t.prompter.calls.last().kind, u"error"_s);
    QVERIFY2(t.prompter.lastText().startsWith(u"设置文件无法读取："_s), qPrintable(t.prompter.lastText()));
    QVERIFY2(t.prompter.lastText().contains(reason), qPrintable(t.prompter.lastText()));
    QCOMPARE(box(w, u"ComboBox6"_s)->currentText(), Seeded);
    QCOMPARE(box(w, u"ProtocolBox"_s)->currentData().toString(), Protocols::Generic);
}

void IndicatorWindowsTest::windowWithEmptyTable()
{
    TestFolder t;
    Sql::exec(t.dm().Parameters(), u"DELETE FROM Com_parameter"_s);
    CommunicationSetupWindow w(t.ctx());
    QComboBox* models = box(w, u"ComboBox6"_s);
    QCOMPARE(models->count(), 1);
    QCOMPARE(models->itemText(0), u"新建一个型号"_s);
    QCOMPARE(models->currentText(), QString());
    QCOMPARE(box(w, u"ComboBox7"_s)->currentText(), u"False"_s);
    QCOMPARE(edit(w, u"Edit2"_s)->text(), QString());
    QVERIFY(t.prompter.calls.isEmpty());
}

void IndicatorWindowsTest::windowClosesItsLine()
{
    TestFolder t;
    CommunicationSetupWindow w(t.ctx());
    w.show();
    w.Comm1().open(LineSettings{});
    FakeSerialLine* fake = FakeSerialLine::latest();
    QVERIFY(fake && fake->isOpen());
    w.close();
    QVERIFY(!fake->isOpen());
}
