#pragma once

#include "core/lane/Lane.h"

#include <QHash>
#include <QWidget>
#include <memory>

class IndicatorReader;
class QLabel;
class QPushButton;
class QTableWidget;
struct AppContext;

/**
 * 无人值守监控 (main menu "无人值守监控"): the lane's state, live weight, latest plate picture, the
 * states of its devices and its events, and the operator's commands 抬杆, 放行, 拒绝 and 人工称重, each
 * enabled by a right of its own.
 */
class LaneMonitorWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LaneMonitorWindow)

public:
    /** The newest events shown; older ones drop off the list. */
    static constexpr int ShownEvents = 300;
    inline static const QString RefusePrompt = QStringLiteral("请输入拒绝原因：");
    inline static const QString DefaultRefusal = QStringLiteral("人工拒绝");
    inline static const QString CannotRaise = QStringLiteral("磅上有车或正在称重，不能抬杆。");
    inline static const QString StopQuestion =
        QStringLiteral("关闭监控将停止无人值守车道，当前车辆的称重将中断。确定关闭吗？");

    /**
     * Runs the configured lane: the indicator of the selected model and the devices of [无人值守],
     * started at once; the lane stops when the window closes. A lane that cannot start is reported.
     */
    explicit LaneMonitorWindow(AppContext& ctx, QWidget* parent = nullptr);
    /**
     * Runs a lane on the given devices (which the caller owns and keeps alive) and the indicator of the
     * selected model.
     */
    LaneMonitorWindow(AppContext& ctx, LaneDeviceSet devices, QWidget* parent = nullptr);
    ~LaneMonitorWindow() override;

    Lane& lane() { return *m_lane; }

    void BarrierButtonClick();
    void ReleaseButtonClick();
    void RefuseButtonClick();
    void ManualButtonClick();
    /** 关闭(&C): closes the monitor, with its frame when it is shown in the main window. */
    void CloseButtonClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct DeviceRow
    {
        QLabel* lamp;
        QLabel* state;
    };

    void build();
    QWidget* buildStatePanel();
    QWidget* buildDevicePanel();
    QWidget* buildEventList();
    QWidget* buildButtons();
    void connectLane();
    void connectRelays();
    void startLane();

    void showState(Lane::State state, const QString& plate, const QString& reason);
    void showWeight(double weight, bool stable);
    void showPicture(const QByteArray& jpeg);
    void showConnection(const QString& device, bool connected);
    void showRelays();
    void addEvent(const LaneEvent& event, bool newest);
    void updateButtons();
    /** The command's button after the rights and the state were read again. */
    bool stillAllowed(const QPushButton* command);
    void setRow(const QString& device, const QColor& colour, const QString& text);
    void logCommand(const QString& action, const QString& content);

    AppContext& m_ctx;
    LaneDeviceSet m_devices;
    std::unique_ptr<IndicatorReader> m_reader;
    std::unique_ptr<Lane> m_lane;
    QHash<QString, DeviceRow> m_rows;

    QLabel* m_state = nullptr;
    QLabel* m_plate = nullptr;
    QLabel* m_reason = nullptr;
    QLabel* m_weight = nullptr;
    QLabel* m_unit = nullptr;
    QLabel* m_stableLamp = nullptr;
    QLabel* m_picture = nullptr;
    QTableWidget* m_events = nullptr;
    QPushButton* m_barrier = nullptr;
    QPushButton* m_release = nullptr;
    QPushButton* m_refuse = nullptr;
    QPushButton* m_manual = nullptr;
};
