/*
 * Runs the scenario's trucks through the lane one visit at a time. m_pending holds each truck pass
 * still to come with its due time, and nextVisit picks the earliest. arrive, driveOn,
 * standOnScale, then driveOff or backOff, and finally gone advance m_stage and drive the board's
 * inputs, the camera, the card reader and the indicator's load profile. gone queues the truck's
 * next pass and calls nextVisit again. Trucks move only when barrierChanged reports a barrier up,
 * while coilChanged checks every barrier coil against the stage and logs faults. Actions started
 * through after are owned by m_visitTimers, so resetting it in gone drops whatever that visit
 * still had pending.
 */
#include "Yard.h"

#include "Camera.h"
#include "EventLog.h"
#include "LoadScript.h"
#include "Picture.h"
#include "Pty.h"
#include "Simulator.h"

#include <algorithm>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

Yard::Yard(const Scenario& scenario, SimRelayBoard& board, SimCamera& camera, Pty& cardReader,
           Simulator& indicator, QObject* parent)
    : QObject(parent), m_scenario(scenario), m_board(board), m_camera(camera), m_cardReader(cardReader),
      m_indicator(indicator)
{
    // m_patience gets a new timeout handler for each stage that waits; m_nextArrival always
    // retries nextVisit.
    m_patience.setSingleShot(true);
    m_nextArrival.setSingleShot(true);
    connect(&m_nextArrival, &QTimer::timeout, this, &Yard::nextVisit);
    connect(&m_board, &SimRelayBoard::coilChanged, this, &Yard::coilChanged);
    connect(&m_board, &SimRelayBoard::barrierChanged, this, &Yard::barrierChanged);
    // Each truck starts with pass 0, due at its at seconds; gone adds the later passes.
    for (int i = 0; i < m_scenario.trucks.size(); ++i)
        m_pending.append({i, 0, m_scenario.trucks[i].at});
}

Yard::~Yard() = default;

void Yard::start()
{
    // now() counts seconds from here, so the trucks' at values and the pushes are measured from
    // start, not from program launch.
    m_start = logClock();
    logEvent(u"sim"_s, u"start, %1 trucks"_s.arg(m_scenario.trucks.size()));
    schedulePushes();
    nextVisit();
}

double Yard::now() const
{
    return logClock() - m_start;
}

void Yard::after(double seconds, const std::function<void()>& action)
{
    // The action is parented to m_visitTimers, so it is dropped if the visit ends first.
    // Milliseconds truncate: 0.3 s gives 300.
    QTimer::singleShot(int(seconds * 1000), m_visitTimers.get(), action);
}

void Yard::log(const QString& what) const
{
    logEvent(u"truck "_s + truck().name(), what);
}

void Yard::fault(const QString& what) const
{
    logEvent(u"fault"_s, what);
}

void Yard::load(const QString& command)
{
    // Commands that parseLoadCommand rejects are dropped; accepted ones are appended to the
    // indicator's profile at the indicator's current time.
    if (const auto c = parseLoadCommand(command))
        m_indicator.profile().append(*c, m_indicator.now());
}

void Yard::nextVisit()
{
    // Only one truck uses the lane at a time. While a visit runs, a timer retry does nothing, and
    // gone calls this again when the visit ends.
    if (m_visit)
        return;
    if (m_pending.isEmpty()) {
        logEvent(u"sim"_s, u"done"_s);
        Q_EMIT finished();
        return;
    }
    const auto first =
        std::min_element(m_pending.begin(), m_pending.end(), [](const Visit& a, const Visit& b) {
            // The earliest due time comes first, and ties go to the lower truck index, so two
            // trucks with at=0 arrive in scenario order.
            return a.due < b.due || (a.due == b.due && a.truck < b.truck);
        });
    // A truck arrives no sooner than gap seconds after the last one left. Example: due at 3, last
    // gone at 10, gap 1, so it arrives at 11. The extra millisecond makes the timer fire after the
    // due time despite truncation. m_lastGone starts at -1e9, so the first truck waits only for
    // its own time.
    const double due = std::max(first->due, m_lastGone + m_scenario.gap);
    if (due > now()) {
        m_nextArrival.start(int((due - now()) * 1000) + 1);
        return;
    }
    m_visit = *first;
    m_pending.erase(first);
    arrive();
}

void Yard::arrive()
{
    // Every visit gets a fresh owner for its timers. The plate is posted after 0.3 s and the card,
    // ended by CR LF, is written after 0.6 s.
    m_visitTimers = std::make_unique<QObject>();
    m_stage = Stage::AtEntry;
    const Truck& t = truck();
    log(u"arrives, pass %1 of %2, %3 kg"_s.arg(m_visit->pass + 1)
            .arg(t.weights.size())
            .arg(t.weights[m_visit->pass]));
    m_board.setInput(SimRelayBoard::EntryLoop, true);
    if (!t.plate.isEmpty())
        after(0.3, [this] {
            const Truck& t = truck();
            m_camera.post(u"entry"_s, t.plate, t.color, t.confidence,
                          t.picture ? platePicture(t.plate) : QByteArray());
        });
    if (!t.card.isEmpty())
        after(0.6, [this] {
            m_cardReader.write(truck().card.toLatin1() + "\r\n");
            logEvent(u"card"_s, truck().card);
        });
    // barrierChanged fires only on a change, so a barrier that is already up is handled here
    // directly.
    if (m_board.isUp(SimRelayBoard::Barrier::Entry)) {
        after(0.5, [this] { driveOn(); });
        return;
    }
    // Removes the previous stage's handler, so a timeout runs only the current one. The wait is
    // stay when above 0, otherwise the scenario's patience.
    m_patience.disconnect();
    connect(&m_patience, &QTimer::timeout, this, [this] {
        log(u"gives up at the entry"_s);
        m_board.setInput(SimRelayBoard::EntryLoop, false);
        gone(false);
    });
    m_patience.start(int((truck().stay > 0 ? truck().stay : m_scenario.patience) * 1000));
}

void Yard::driveOn()
{
    m_patience.stop();
    m_stage = Stage::DrivingOn;
    const Truck& t = truck();
    const double kg = t.weights[m_visit->pass];
    const double d = m_scenario.drive;
    log(u"drives on"_s);
    // The back beam stays broken for the whole drive on; standOnScale clears it unless the truck
    // is half off. A half-off truck brings only 90% of its weight on the drive and later creeps to
    // 95%.
    m_board.setInput(SimRelayBoard::BackBeam, true);
    if (t.halfOff)
        load(u"drive %1 %2"_s.arg(kg * 0.9).arg(d));
    else
        load(u"drive %1 %2"_s.arg(kg).arg(d));
    // The truck leaves the entry loop halfway through the drive, and a tailgater follows half a
    // second later.
    after(d / 2, [this] {
        m_board.setInput(SimRelayBoard::EntryLoop, false);
        if (!truck().tailgate.isEmpty())
            QTimer::singleShot(500, this, &Yard::tailgaterArrives);
    });
    after(d, [this] { standOnScale(); });
}

// Started on this rather than the visit timers, so it may run after the visit has ended and
// returns in that case. While m_tailgater is set, checkEntryBarrier counts any raise of the entry
// barrier as a fault.
void Yard::tailgaterArrives()
{
    if (!m_visit)
        return;
    const Truck& t = truck();
    m_tailgater = t.tailgate;
    logEvent(u"tailgater"_s, u"%1 pulls onto the entry loop behind %2"_s.arg(m_tailgater, t.name()));
    m_board.setInput(SimRelayBoard::EntryLoop, true);
    m_camera.post(u"entry"_s, m_tailgater, t.color, t.confidence, QByteArray());
    QTimer::singleShot(int(t.tailgateStay * 1000), this, [this] {
        logEvent(u"tailgater"_s, m_tailgater + u" backs off"_s);
        m_tailgater.clear();
        // The loop stays taken if the next truck has pulled onto it meanwhile.
        if (!m_visit || m_stage != Stage::AtEntry)
            m_board.setInput(SimRelayBoard::EntryLoop, false);
    });
}

void Yard::schedulePushes()
{
    // Each push is scheduled once, at start, on this, independent of any visit, and its plate is
    // captured by value.
    for (const Scenario::Push& push : std::as_const(m_scenario.pushes))
        QTimer::singleShot(int(push.at * 1000), this, [this, plate = push.plate] {
            logEvent(u"push"_s, plate + u" pushed with nobody at the entry"_s);
            m_camera.post(u"entry"_s, plate, u"蓝"_s, 0.97, QByteArray());
        });
}

void Yard::standOnScale()
{
    m_stage = Stage::OnScale;
    const Truck& t = truck();
    const double kg = t.weights[m_visit->pass];
    if (t.halfOff) {
        // The tail rests beyond the platform: the back beam stays broken and the weight creeps.
        log(u"stands half off the scale"_s);
        load(u"creep %1 60"_s.arg(kg * 0.95));
    } else {
        m_board.setInput(SimRelayBoard::BackBeam, false);
        log(u"stands on the scale, %1 kg"_s.arg(kg));
    }
    // Jumps and early departures run on visit timers. The early one checks that the truck still
    // stands on the scale, so a truck already leaving is not sent back.
    if (t.jump != 0)
        after(t.jumpAfter, [this] {
            log(u"remote-control jump of %1 kg"_s.arg(truck().jump));
            load(u"remote %1"_s.arg(truck().jump));
        });
    if (t.leaveEarly >= 0)
        after(t.leaveEarly, [this] {
            if (m_stage == Stage::OnScale)
                backOff(u"leaves before the green light"_s);
        });
    // The wait for the exit ends in backOff, not gone, so the truck leaves over the entry end.
    m_patience.disconnect();
    connect(&m_patience, &QTimer::timeout, this, [this] { backOff(u"gives up waiting for the exit"_s); });
    m_patience.start(int((truck().stay > 0 ? truck().stay : m_scenario.patience) * 1000));
    // No change signal will come for a barrier that is already up, so the handler is called
    // directly and the truck drives off at once.
    if (m_board.isUp(SimRelayBoard::Barrier::Exit))
        barrierChanged(SimRelayBoard::Barrier::Exit, true);
}

// With a drive time d, the front beam is broken from 0 to d and the exit loop is taken from d/2 to
// 1.25d. At d=4 the loop comes on at 2 s, the beam clears at 4 s, and the loop clears and the
// truck is gone at 5 s. The load ramps to 0 over d.
void Yard::driveOff()
{
    m_patience.stop();
    m_stage = Stage::DrivingOff;
    const double d = m_scenario.drive;
    log(m_board.coil(SimRelayBoard::GreenLight) ? u"drives off on the green light"_s
                                                : u"drives off, the light not green"_s);
    m_board.setInput(SimRelayBoard::FrontBeam, true);
    load(u"drive 0 %1"_s.arg(d));
    after(d / 2, [this] { m_board.setInput(SimRelayBoard::ExitLoop, true); });
    after(d, [this] { m_board.setInput(SimRelayBoard::FrontBeam, false); });
    after(d * 1.25, [this] {
        m_board.setInput(SimRelayBoard::ExitLoop, false);
        gone(true);
    });
}

// The truck backs out over the entry end, breaking the back beam for drive seconds. The profile is
// interrupted at the indicator's current time before the drive to 0 kg is appended.
void Yard::backOff(const QString& why)
{
    m_patience.stop();
    m_stage = Stage::DrivingOff;
    log(why + u", backs off"_s);
    m_board.setInput(SimRelayBoard::BackBeam, true);
    m_indicator.profile().interrupt(m_indicator.now());
    load(u"drive 0 %1"_s.arg(m_scenario.drive));
    after(m_scenario.drive, [this] {
        m_board.setInput(SimRelayBoard::BackBeam, false);
        gone(false);
    });
}

void Yard::gone(bool weighedThrough)
{
    const Truck& t = truck();
    log(weighedThrough ? u"gone through the exit"_s : u"gone back, not weighed"_s);
    // A truck turned away does not come back for its other passes.
    if (weighedThrough && m_visit->pass + 1 < t.weights.size())
        m_pending.append({m_visit->truck, m_visit->pass + 1, now() + t.away});
    // m_lastGone is set before nextVisit so the gap applies. Resetting m_visitTimers drops this
    // visit's remaining actions.
    m_visit.reset();
    m_patience.stop();
    m_lastGone = now();
    m_visitTimers.reset();
    nextVisit();
}

void Yard::coilChanged(SimRelayBoard::Coil coil, bool on)
{
    // The entry coil is checked even with no visit, since raising it with nobody at the entry is
    // itself a fault. The exit coil is checked only during a visit.
    if (coil == SimRelayBoard::EntryBarrier)
        checkEntryBarrier(on);
    else if (coil == SimRelayBoard::ExitBarrier && m_visit)
        checkExitBarrier(on);
}

bool Yard::onPlatform() const
{
    if (!m_visit)
        return false;
    switch (m_stage) {
    case Stage::AtEntry:
        return false;
    case Stage::DrivingOn:
    case Stage::OnScale:
        return true;
    // Driving off through the exit breaks the front beam, and backing off breaks the back beam, so
    // either beam shows the truck still on the platform.
    case Stage::DrivingOff:
        // Driving off: on the platform until the beam at its end clears.
        return m_board.input(SimRelayBoard::FrontBeam) || m_board.input(SimRelayBoard::BackBeam);
    }
    return false;
}

void Yard::checkEntryBarrier(bool raised)
{
    // Only the first matching case is reported, in this order: tailgater, truck on the platform,
    // no truck at the entry, unregistered truck. Lowering is a fault only while the truck driving
    // on still stands on the entry loop, during the first half of the drive.
    if (raised && !m_tailgater.isEmpty())
        fault(u"entry barrier raised for the tailgater %1"_s.arg(m_tailgater));
    else if (raised && onPlatform())
        fault(u"entry barrier raised while %1 is on the scale"_s.arg(truck().name()));
    else if (raised && (!m_visit || m_stage != Stage::AtEntry))
        fault(u"entry barrier raised with no truck at the entry"_s);
    else if (raised && truck().unknown)
        fault(u"entry barrier raised for the unregistered %1"_s.arg(truck().name()));
    else if (!raised && m_visit && m_stage == Stage::DrivingOn && m_board.input(SimRelayBoard::EntryLoop))
        fault(u"entry barrier lowered onto %1"_s.arg(truck().name()));
}

void Yard::checkExitBarrier(bool raised)
{
    const QString name = truck().name();
    // Raising is a fault before the truck stands on the scale, and while it stands there only if
    // it misbehaves. Lowering is a fault while the truck is leaving and the front beam or exit
    // loop is still taken. Backing off clears neither, so lowering then is no fault.
    if (raised && (m_stage == Stage::AtEntry || m_stage == Stage::DrivingOn))
        fault(u"exit barrier raised before %1 stands on the scale"_s.arg(name));
    else if (raised && m_stage == Stage::OnScale && truck().misbehaves())
        fault(u"exit barrier raised for %1, which misbehaves"_s.arg(name));
    else if (!raised && m_stage == Stage::DrivingOff &&
             (m_board.input(SimRelayBoard::FrontBeam) || m_board.input(SimRelayBoard::ExitLoop)))
        fault(u"exit barrier lowered onto %1"_s.arg(name));
}

void Yard::barrierChanged(SimRelayBoard::Barrier barrier, bool up)
{
    // Only a barrier reaching up moves the truck, and only the barrier for the current stage.
    if (!m_visit || !up)
        return;
    if (barrier == SimRelayBoard::Barrier::Entry && m_stage == Stage::AtEntry)
        driveOn();
    else if (barrier == SimRelayBoard::Barrier::Exit && m_stage == Stage::OnScale)
        driveOff();
}
