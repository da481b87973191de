/*
 * Test doubles for the lane's device interfaces. A template base overrides start, stop, connection
 * state and error text, so each device starts connected and a test can cut it off and bring it
 * back. The subclasses record what the lane sends them (relay outputs, LED lines, spoken text), or
 * let a test raise a device signal. FakeLane holds one of each and hands out their addresses as a
 * LaneDeviceSet, so the fakes must outlive whatever runs on that set.
 */
#pragma once

#include "core/lane/LaneDevices.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <array>

/** In-memory lane devices that a test drives: each starts connected and can be cut off and brought back. */
template <typename Device> class FakeDevice : public Device
{
public:
    using Device::Device;

    bool start() override { return true; }
    void stop() override {}
    bool isConnected() const override { return connected; }
    /* The error text follows connected, so a device cut off by setConnected(false) reports a
       non-empty error without the test setting one. */
    QString lastError() const override { return connected ? QString() : QStringLiteral("连接断开"); }

    void setConnected(bool on)
    {
        connected = on;
        /* The signal is emitted on every call, even when the value does not change; this-> is
           needed because the signal belongs to the dependent base Device. */
        Q_EMIT this->connectionChanged(on);
    }

    bool connected = true;
};

class FakePlateCamera final : public FakeDevice<PlateCamera>
{
public:
    void read(const QString& plate, const QByteArray& image = {})
    {
        Q_EMIT plateRead({QStringLiteral("entry"), plate, QStringLiteral("蓝"), 0.97, image});
    }
};

class FakeCardReader final : public FakeDevice<CardReader>
{
};

class FakeRelayBoard final : public FakeDevice<RelayBoard>
{
public:
    void setOutput(Output o, bool on) override
    {
        /* The enum value indexes the arrays directly, so Output values must stay below 4 and Input
           values below 6. */
        outputs[int(o)] = on;
        Q_EMIT outputChanged(o, on);
    }
    bool output(Output o) const override { return outputs[int(o)]; }
    bool input(Input i) const override { return inputs[int(i)]; }
    /* Every input reports as wired except ExitBarrierUp, so a lane on this board cannot read
       whether the exit barrier is raised. */
    bool hasInput(Input i) const override { return i != Input::ExitBarrierUp; }

    void setInput(Input i, bool on)
    {
        inputs[int(i)] = on;
        Q_EMIT inputChanged(i, on);
    }

    std::array<bool, 4> outputs{};
    std::array<bool, 6> inputs{};
};

class FakeLedBoard final : public FakeDevice<LedBoard>
{
public:
    void show(const QString& line1, const QString& line2) override { shown.append({line1, line2}); }
    QList<QPair<QString, QString>> shown;
};

class FakeVoice final : public FakeDevice<Voice>
{
public:
    void say(const QString& text) override { said.append(text); }
    QStringList said;
};

/** The five devices of a lane, as a set the lane runs on. */
struct FakeLane
{
    FakePlateCamera camera;
    FakeCardReader cardReader;
    FakeRelayBoard relays;
    FakeLedBoard led;
    FakeVoice voice;

    LaneDeviceSet set() { return {&camera, &cardReader, &relays, &led, &voice}; }
};
