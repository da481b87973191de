#pragma once

#include "core/lane/LaneSettings.h"
#include "core/lane/devices/LaneDeviceFactory.h"

#include <QDialog>
#include <QHash>
#include <functional>
#include <optional>

class QGridLayout;
class QGroupBox;
class QTableWidget;
struct AppContext;

/**
 * 无人值守设备设置 (main menu "无人值守设备设置..."): every setting of the unattended lane in
 * [无人值守] of Option.ini, in a group per device, each device with a "测试" button that tries it with
 * the values shown. 保存 checks and writes the settings and logs the change; 取消 leaves them as they were.
 */
class LaneDeviceSetupWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LaneDeviceSetupWindow)

public:
    /** The device tests; the program's own try the real devices, tests put stand-ins in. */
    struct Tests
    {
        std::function<QString(const CameraSettings&)> camera = [](const CameraSettings& s) {
            return testCamera(s);
        };
        std::function<QString(const CardReaderSettings&)> cardReader = [](const CardReaderSettings& s) {
            return testCardReader(s);
        };
        std::function<QString(const RelaySettings&)> relays = [](const RelaySettings& s) {
            return testRelayBoard(s);
        };
        std::function<QString(const LedSettings&, const QString&)> led =
            [](const LedSettings& s, const QString& t) { return testLedBoard(s, t); };
        std::function<QString()> voice = [] { return testVoice(); };
    };

    inline static const QString LogAction = QStringLiteral("修改无人值守设备设置");
    inline static const QString SavedMessage = QStringLiteral("设置已保存，重新打开无人值守监控后生效。");

    explicit LaneDeviceSetupWindow(AppContext& ctx, QWidget* parent = nullptr);
    LaneDeviceSetupWindow(AppContext& ctx, Tests tests, QWidget* parent = nullptr);

    /** 保存: checks every value, writes [无人值守] and logs the change; stays open on a wrong value. */
    void SaveButtonClick();
    void CameraTestClick();
    void CardTestClick();
    void RelayTestClick();
    void LedTestClick();
    void VoiceTestClick();

private:
    void build();
    QGroupBox* buildLane();
    QGroupBox* buildCamera();
    QGroupBox* buildCardReader();
    QGroupBox* buildRelays();
    QGroupBox* buildLed();
    QGroupBox* buildPrompts();
    QGroupBox* group(const QString& name, const QString& title, QGridLayout*& grid);
    void addTest(QGroupBox* box, QGridLayout* grid, const QString& name,
                 void (LaneDeviceSetupWindow::*click)());
    void load();
    void showTransport();

    /** The values shown, or the first wrong one's message. */
    std::optional<LaneDeviceSettings> devicesShown(QString& problem) const;
    std::optional<LaneSettings> laneShown(QString& problem) const;
    void showResult(const QString& test, const QString& result);
    /** Shows what a device test makes of the settings shown, or why they cannot be tested. */
    void testShown(const QString& test, const std::function<QString(const LaneDeviceSettings&)>& run);

    AppContext& m_ctx;
    Tests m_tests;
    QHash<QString, QWidget*> m_fields;
    QTableWidget* m_prompts = nullptr;

    template <typename W> W* field(const QString& name) const
    {
        return static_cast<W*>(m_fields.value(name));
    }
};
