/*
 * Declares one Qt Test object covering the indicator subsystem, with its private slots grouped by
 * the source file that defines them. Qt Test runs the slots in declaration order, and each slot
 * ending in _data fills a row table before the slot of the same name runs once per row.
 */
#pragma once

#include <QObject>

/** The indicator subsystem: frame rule, the console's data search, serial line, models and protocols, and
 * the station's reader. */
class IndicatorTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // tst_framerule.cpp
    void frameRule_data();
    void frameRule();
    void frameRuleHistoryAdvancesOnFailure();
    void weightField_data();
    void weightField();

    // tst_datasearch.cpp
    void dataSearchStep_data();
    void dataSearchStep();
    void dataSearchStepNeedsNumbers();
    void dataSearchStates();
    void dataSearchRunsThrough();

    // tst_serialline.cpp
    void lineChunksAtSilencesAndSize();
    void lineSendsAndCloses();
    void lineStopsWhenDeviceGoesAway();
    void lineOpenFailures_data();
    void lineOpenFailures();

    // tst_models.cpp
    void stationLineSettings_data();
    void stationLineSettings();
    void consoleKeepsUnknownSettings();
    void lineSettingsRoundTrip_data();
    void lineSettingsRoundTrip();
    void folderShipsAModelPerProtocol();
    void savingKeepsTheProtocol();
    void olderModelsReadWithTheFrameRule();

    // tst_reader.cpp
    void readerOpensSelectedModel();
    // Supplies the rows for blackBox; the next slot covers loads that cannot be written.
    void blackBox_data();
    void blackBox();
    void blackBoxKeepsLoadsItCannotWrite();
    void tonnes();
    void stableLamp();
    void silentIndicatorIsNoReading();
    void badInputKeepsLiveWeight();
    void missingModelIsToldOnce();
    void lampFollowsTheMotionFlag();
    void overloadIsShownAndNeverStable();
    void polledProtocolAsksAtItsPace();
    void weightsInOtherUnitsAreConverted();
};
