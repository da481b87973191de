#pragma once

#include <QList>
#include <QString>

/**
 * A scenario: the lane's timings and the trucks that come, in a text file of lines
 *   set KEY=VALUE …      timings of the lane (see Scenario's members)
 *   truck KEY=VALUE …    one truck (see Truck's members)
 *   push at=S plate=P    the entry camera pushes a plate at S seconds with no truck at the entry
 * Blank lines and text after "#" are ignored. docs/lane-installer.md describes the format for users.
 */
struct Truck
{
    /** Its place in the scenario, from 1. */
    int number = 0;
    /** Seconds after the start at which it first arrives (it waits while another truck uses the lane). */
    double at = 0;
    /** The plate its camera reads; empty: the camera reads nothing (a card alone identifies it). */
    QString plate;
    QString color = QStringLiteral("蓝");
    double confidence = 0.97;
    /** The card it shows to the reader; empty: none. */
    QString card;
    /** One pass per weight, in order (gross then tare delivers, tare then gross collects). */
    QList<double> weights;
    /** Seconds away between passes. */
    double away = 10;
    /** The camera sends a picture with the plate. */
    bool picture = false;

    /** Misbehaviours. */
    /** Parks with its tail over the entry end: the back beam stays broken, the weight creeps. */
    bool halfOff = false;
    /** Drives off this many seconds after it stands on the scale, whatever the lights show; <0: waits. */
    double leaveEarly = -1;
    /** A remote-controlled step of this many kg, jumpAfter seconds after it stands on the scale; 0: none. */
    double jump = 0;
    double jumpAfter = 4;
    /** Its plate is not registered: nothing differs here, the lane should refuse it. */
    bool unknown = false;

    /** Seconds it waits for a barrier before it gives up (0: the scenario's patience). */
    double stay = 0;
    /**
     * A second truck with this plate follows it to the entry once it has driven off the entry loop, is
     * read by the camera, waits tailgateStay seconds and backs off; empty: none.
     */
    QString tailgate;
    double tailgateStay = 3;

    bool misbehaves() const { return halfOff || leaveEarly >= 0 || jump != 0 || unknown; }
    /** The plate, or the card where the camera reads no plate. */
    QString name() const { return plate.isEmpty() ? card : plate; }
};

struct Scenario
{
    /** Seconds to drive on or off the platform. */
    double drive = 4;
    /** Seconds a barrier takes to open, and to close. */
    double open = 1.5;
    double close = 1.5;
    /** Seconds a truck waits for a barrier before it gives up. */
    double patience = 60;
    /** Seconds between one truck leaving the entry and the next arriving. */
    double gap = 1;
    /** A barrier whose "up" switch never comes, whatever it is told: "entry", "exit", or empty. */
    QString stuck;
    QList<Truck> trucks;
    /** A plate the entry camera pushes with nobody at the entry (a stray or forged read). */
    struct Push
    {
        double at = 0;
        QString plate;
    };
    QList<Push> pushes;
};

/** Reads a scenario; throws std::invalid_argument naming the line and the fault. */
Scenario parseScenario(const QString& text);
