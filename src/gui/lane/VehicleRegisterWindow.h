#pragma once

#include "gui/weighing/MasterDataWindows.h"

/** 车辆登记: the vehicles the unattended lane knows (main menu "车辆登记"). */
class VehicleRegisterWindow final : public MasterGridWindow
{
public:
    explicit VehicleRegisterWindow(AppContext& ctx, QWidget* parent = nullptr);

    inline static const QString HelpText =
        QStringLiteral("车号和卡号不能与其他车辆重复，没有卡的车辆卡号留空；固定皮重留空的车辆称重两次。"
                       "勾选“禁止通行”的车辆在无人值守通道被拒绝。");
};
