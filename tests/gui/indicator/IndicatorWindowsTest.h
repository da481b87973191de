#pragma once

#include <QObject>

/** The indicator windows: the communication set-up window and the test console, driven as an installer does.
 */
class IndicatorWindowsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // tst_communicationwindow.cpp
    void windowShowsSelectedModel();
    void windowNewModelPrepares();
    void windowSavesExactlyOneSelected();
    void windowChoosesModel();
    void windowShowsTheProtocol();
    void windowSettingsFile();
    void windowRefusesABrokenSettingsFile_data();
    void windowRefusesABrokenSettingsFile();
    void windowWithEmptyTable();
    void windowClosesItsLine();

    // tst_console.cpp
    void consoleTextFunctions_data();
    void consoleTextFunctions();
    void controlCharactersShownAndBack();
    void lineOdometer();
    void frameAnalysis_data();
    void frameAnalysis();
    void frameAnalysisRefusesNoise();
    void consoleAutoClean_data();
    void consoleAutoClean();
    void consoleDisplayAndTestMode();
    void consoleTestsWithTheProtocol();
    void consoleCountsAndSends();
    void consolePortErrors();
    void consoleParamSearch();
    void consoleDataSearch();
    void consoleDataSearchWithoutStartChar();
    void consoleSavesText();
    void consoleSendPanelAndAreas();
    void consoleFindRestoresTheBoxes();
    void consoleFindsTheSimulatedIndicator();
};
