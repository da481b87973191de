#pragma once

#include "RelayBoard.h"
#include "Scenario.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class Pty;
class SimCamera;
class Simulator;

/**
 * The trucks of a scenario on the simulated lane, one at a time: a truck arrives on the entry loop and shows
 * its plate and card, drives on when the entry barrier is up (breaking the back beam as it passes), stands
 * on the scale, and drives off when the exit barrier is up (breaking the front beam), or as its
 * misbehaviour says. The weight follows it on the indicator. It reports what the lane did wrong as "fault"
 * events: a barrier raised while the scale is in use (or the entry barrier with no truck before it), lowered
 * onto a truck, or opened for a truck that misbehaves.
 */
class Yard final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Yard)

public:
    Yard(const Scenario& scenario, SimRelayBoard& board, SimCamera& camera, Pty& cardReader,
         Simulator& indicator, QObject* parent = nullptr);
    ~Yard() override;

    /** The scenario's clock starts: trucks arrive at their times from now. */
    void start();

Q_SIGNALS:
    /** Every truck has gone. */
    void finished();

private:
    enum class Stage { AtEntry, DrivingOn, OnScale, DrivingOff };
    struct Visit
    {
        int truck = 0;
        int pass = 0;
        double due = 0;
    };

    const Truck& truck() const { return m_scenario.trucks[m_visit->truck]; }
    double now() const;
    void after(double seconds, const std::function<void()>& action);
    void log(const QString& what) const;
    void fault(const QString& what) const;
    void load(const QString& command);

    void nextVisit();
    void arrive();
    void driveOn();
    void standOnScale();
    void driveOff();
    void backOff(const QString& why);
    void gone(bool weighedThrough);
    /** The truck's tailgater pulls onto the entry loop behind it, is read, and backs off. */
    void tailgaterArrives();
    /** The scenario's plates pushed with nobody at the entry. */
    void schedulePushes();

    void coilChanged(SimRelayBoard::Coil coil, bool on);
    /** The truck is (partly) on the platform. */
    bool onPlatform() const;
    void checkEntryBarrier(bool raised);
    void checkExitBarrier(bool raised);
    void barrierChanged(SimRelayBoard::Barrier barrier, bool up);

    Scenario m_scenario;
    SimRelayBoard& m_board;
    SimCamera& m_camera;
    Pty& m_cardReader;
    Simulator& m_indicator;
    QList<Visit> m_pending;
    std::optional<Visit> m_visit;
    Stage m_stage = Stage::AtEntry;
    /** Owns the timers of the current visit, so they end with it. */
    std::unique_ptr<QObject> m_visitTimers;
    /** How long the truck waits for a barrier. */
    QTimer m_patience;
    QTimer m_nextArrival;
    double m_start = -1;
    double m_lastGone = -1e9;
    /** The plate of a tailgater standing on the entry loop; empty: none. */
    QString m_tailgater;
};
