#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

/**
 * lane-sim running on a scenario: the addresses it announced, and its event lines as they come.
 * The process ends with the object.
 */
class LaneSimRun
{
public:
    /** Starts lane-sim with the scenario text and extra arguments; false when it did not announce itself. */
    bool start(const QByteArray& scenario, const QStringList& arguments)
    {
        if (!m_scenario.open())
            return false;
        m_scenario.write(scenario);
        m_scenario.flush();
        m_process.start(QStringLiteral(LANE_SIM), QStringList{m_scenario.fileName()} + arguments);
        if (!m_process.waitForStarted(5000))
            return false;
        for (const char* name : {"camera", "relay", "card", "led", "indicator"}) {
            const QString line = nextLine(5000);
            if (line.section(u'\t', 0, 0) != QLatin1String(name))
                return false;
            m_announced.insert(QLatin1String(name), line.section(u'\t', 1));
        }
        return true;
    }
    ~LaneSimRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    QString announced(const QString& what) const { return m_announced.value(what); }
    int relayPort() const
    {
        return announced(QStringLiteral("relay")).section(u':', 1).section(u' ', 0, 0).toInt();
    }

    /** Waits for an event line (TAB-separated: seconds, who, what) whose "who TAB what" matches; empty on
     * timeout. */
    QString waitFor(const QString& pattern, int ms = 15000)
    {
        const QRegularExpression re(pattern);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            const QString line = nextLine(int(ms - timer.elapsed()));
            if (!line.isEmpty() && re.match(line.section(u'\t', 1)).hasMatch())
                return line;
        }
        return {};
    }
    /** Every line read so far. */
    const QStringList& lines() const { return m_lines; }
    QStringList faults() const
    {
        return m_lines.filter(QRegularExpression(QStringLiteral("^[\\d.]+\tfault\t")));
    }

private:
    QString nextLine(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine()) {
            if (timer.elapsed() >= ms || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(qMax<qint64>(1, qMin<qint64>(100, ms - timer.elapsed())));
        }
        const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
        m_lines.append(line);
        return line;
    }

    QTemporaryFile m_scenario;
    QProcess m_process;
    QHash<QString, QString> m_announced;
    QStringList m_lines;
};
