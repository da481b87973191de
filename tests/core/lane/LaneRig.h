#pragma once

// A program folder whose lane devices and indicator are lane-sim's, and weight --lane running on it; for
// the end-to-end tests and the lane benchmark. Needs LANE_SIM and WEIGHT_PROGRAM.
#include "LaneSimRun.h"
#include "core/site/Site.h"

#include "core/data/DataModule.h"
#include "core/data/IniFile.h"
#include "core/indicator/IndicatorModel.h"
#include "core/site/ProgramFolderSetup.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

struct Vehicle
{
    QString plate;
    QString card;
    QVariant fixedTare;
};

/** One line of weight --lane: plate, kind, record, net or reason. */
struct Outcome
{
    QString plate;
    QString kind;
    QString record;
    QString result;
};

/** A program folder on lane-sim, and weight --lane running on it. */
class LaneRig
{
public:
    /**
     * Makes the folder with the vehicles registered and the lane's times (`laneKeys` of [无人值守], or of
     * another section as "SECTION/KEY", on top of short defaults), starts lane-sim on the scenario and
     * weight --lane.
     */
    bool start(const QByteArray& scenario, const QList<Vehicle>& vehicles,
               const QList<std::pair<QString, QString>>& laneKeys = {})
    {
        if (!m_dir.isValid() || ProgramFolderSetup::create(m_dir.path(), {}))
            return false;
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        const int cameraPort = probe.serverPort();
        probe.close();
        if (!m_sim.start(scenario, {u"--relay-port"_s, u"0"_s, u"--configure"_s, m_dir.path(),
                                    u"--camera-url"_s, u"http://127.0.0.1:%1/lane/plate"_s.arg(cameraPort),
                                    u"--indicator-format"_s, indicatorFormat}))
            return false;
        if (!prepareFolder(vehicles, laneKeys))
            return false;
        m_lane.start(QStringLiteral(WEIGHT_PROGRAM),
                     {u"--folder"_s, m_dir.path(), u"--lane"_s, u"--for"_s, u"280"_s});
        return m_lane.waitForStarted(5000);
    }

    /** Waits until every truck has gone, ends the lane (SIGTERM) and returns its lines; empty on a fault. */
    QList<Outcome> finish(int seconds)
    {
        const bool done = !m_sim.waitFor(u"^sim\tdone$"_s, seconds * 1000).isEmpty();
        m_lane.terminate();
        m_lane.waitForFinished(10000);
        m_err = QString::fromUtf8(m_lane.readAllStandardError());
        if (!done || m_lane.exitStatus() != QProcess::NormalExit || m_lane.exitCode() != 0)
            return {};
        QList<Outcome> out;
        for (const QString& line :
             QString::fromUtf8(m_lane.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(u'\t');
            if (f.size() != 5 || !QDateTime::fromString(f[0], u"yyyy-MM-dd HH:mm:ss"_s).isValid())
                return {};
            out.append({f[1], f[2], f[3], f[4]});
        }
        return out;
    }

    /** The stored records: plate, gross, tare, net, in record order. */
    QStringList records()
    {
        DataModule dm(m_dir.path());
        if (Site::open(dm) != DataModule::OpenResult::Ok)
            return {u"cannot open"_s};
        QSqlQuery q(dm.weightdatabase());
        q.exec(u"SELECT 车号, 毛重, 皮重, 净重 FROM weight ORDER BY 编号"_s);
        QStringList out;
        while (q.next())
            out.append(u"%1 %2 %3 %4"_s.arg(q.value(0).toString())
                           .arg(q.value(1).toDouble())
                           .arg(q.value(2).toDouble())
                           .arg(q.value(3).toDouble()));
        return out;
    }

    /**
     * The simulator's indicator: Toledo's continuous output (with its motion flag), or "generic" for the
     * model a new folder selects (no motion flag). Set before start().
     */
    QString indicatorFormat = QStringLiteral("toledo-continuous");

    LaneSimRun& sim() { return m_sim; }
    /** What the simulator and the lane said, for a failure's message. */
    QString account() const
    {
        const QString text = m_sim.lines().join(u'\n') + u"\n--- weight --lane stderr:\n"_s + m_err;
        if (const QByteArray file = qgetenv("LANE_ACCOUNT"); !file.isEmpty()) {
            QFile f(QString::fromLocal8Bit(file));
            if (f.open(QIODevice::WriteOnly))
                f.write(text.toUtf8());
        }
        return text;
    }

private:
    bool prepareFolder(const QList<Vehicle>& vehicles, const QList<std::pair<QString, QString>>& laneKeys)
    {
        DataModule dm(m_dir.path());
        if (Site::open(dm) != DataModule::OpenResult::Ok)
            return false;
        // The simulator's indicator speaks Toledo's continuous output (with its motion flag), or the
        // format of the model a new folder selects, 8N1 on the pseudo-terminal.
        const bool toledo = indicatorFormat == u"toledo-continuous"_s;
        std::optional<IndicatorModel> model =
            toledo ? IndicatorModels::find(dm.Parameters(), u"托利多连续输出"_s) : IndicatorModels::selected(dm);
        if (!model)
            return false;
        model->Commname = m_sim.announced(u"indicator"_s);
        model->Parity = u"None"_s;
        model->Bytesize = u"8"_s;
        IndicatorModels::save(dm, *model);
        for (const Vehicle& v : vehicles) {
            QSqlQuery q(dm.weightdatabase());
            q.prepare(u"INSERT INTO 车辆登记 (车号, 卡号, 品名, 发货方, 收货方, 固定皮重, 禁止通行) "
                      "VALUES (?, ?, '煤炭', '兖矿集团', '华能电厂', ?, 0)"_s);
            q.addBindValue(v.plate);
            q.addBindValue(v.card.isEmpty() ? QVariant() : QVariant(v.card));
            q.addBindValue(v.fixedTare);
            if (!q.exec())
                return false;
        }
        IniFile ini(m_dir.filePath(u"Option.ini"_s));
        // Short times keep the runs short; the cheat detectors' settled weight (a key of [防作弊]) must
        // come before the lane's settle time ends, or every weighing is flagged as unsettled.
        QList<std::pair<QString, QString>> keys{{u"稳定时间"_s, u"1"_s},
                                                {u"上磅超时"_s, u"6"_s},
                                                {u"稳定超时"_s, u"8"_s},
                                                {u"下磅超时"_s, u"8"_s},
                                                {u"防作弊/稳定时间"_s, u"0.5"_s}};
        keys += laneKeys;
        for (const auto& [key, value] : keys) {
            const bool elsewhere = key.contains(u'/');
            ini.writeString(elsewhere ? key.section(u'/', 0, 0) : u"无人值守"_s, key.section(u'/', -1),
                            value);
        }
        // The lane speaks nothing in a test.
        for (const QString& moment :
             {u"空闲"_s, u"识别"_s, u"请上磅"_s, u"称重中"_s, u"称重完成"_s, u"拒绝"_s})
            ini.writeString(u"无人值守"_s, moment + u"_语音"_s, QString());
        return true;
    }

    QTemporaryDir m_dir;
    LaneSimRun m_sim;
    QProcess m_lane;
    QString m_err;
};
