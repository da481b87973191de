#pragma once

#include "core/lane/LaneDevices.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>

/**
 * In-memory lane devices: tests push what a device would report (a plate, a card, an input) and read
 * what the lane made them do. Each can be made to lose and regain its connection.
 */
template <class Device> class FakeLaneDevice : public Device
{
public:
    bool start() override
    {
        ++starts;
        return startError.isEmpty();
    }
    void stop() override { ++stops; }
    bool isConnected() const override { return connected; }
    QString lastError() const override { return connected ? QString() : startError; }
    void setConnected(bool on)
    {
        connected = on;
        Q_EMIT this->connectionChanged(on);
    }

    bool connected = true;
    /** When set, start() fails with this text. */
    QString startError;
    int starts = 0;
    int stops = 0;
};

class FakePlateCamera final : public FakeLaneDevice<PlateCamera>
{
public:
    void read(const QString& plate, const QString& camera = QStringLiteral("entry"),
              const QByteArray& image = {})
    {
        Q_EMIT plateRead({camera, plate, QStringLiteral("蓝"), 0.97, image});
    }
};

class FakeCardReader final : public FakeLaneDevice<CardReader>
{
public:
    void read(const QString& card) { Q_EMIT cardRead(card); }
};

/** Outputs switch at once; every switch is kept in order. */
class FakeRelayBoard final : public FakeLaneDevice<RelayBoard>
{
public:
    void setOutput(Output o, bool on) override
    {
        outputs[o] = on;
        switched.append({o, on});
        Q_EMIT outputChanged(o, on);
    }
    bool output(Output o) const override { return outputs.value(o); }
    bool input(Input i) const override { return inputs.value(i); }
    bool hasInput(Input i) const override { return wired.contains(i); }
    void setInput(Input i, bool on)
    {
        inputs[i] = on;
        Q_EMIT inputChanged(i, on);
    }

    QHash<Output, bool> outputs;
    QHash<Input, bool> inputs;
    /** The inputs the site wired: the beams, unless a test wires the loops and limit switches too. */
    QSet<Input> wired{Input::BeamFront, Input::BeamBack};
    QList<QPair<Output, bool>> switched;
};

class FakeLedBoard final : public FakeLaneDevice<LedBoard>
{
public:
    void show(const QString& line1, const QString& line2) override { shown.append(line1 + u'|' + line2); }
    QStringList shown;
};

class FakeVoice final : public FakeLaneDevice<Voice>
{
public:
    void say(const QString& text) override { said.append(text); }
    QStringList said;
};
