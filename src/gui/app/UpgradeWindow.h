#pragma once

#include <QDialog>

class QLabel;
struct AppContext;

/**
 * "系统升级" (`TUpdateFrm`, menu "系统升级..."): shows where the newest version is downloaded
 * ([Application] 升级地址) and opens that address in the browser; it neither downloads nor installs
 * anything itself. Without an address it says how to get a new version and offers no download.
 */
class UpgradeWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpgradeWindow)

public:
    inline static const QString NoAddressText =
        QStringLiteral("本机没有设置升级地址。请向软件供应商索取新版本的安装程序，\n"
                       "或在 Option.ini 的 [Application] 节中填写“升级地址”后再打开本窗口。");

    UpgradeWindow(AppContext& ctx, QWidget* parent);

public Q_SLOTS:
    void BitBtn1Click(); // 下载

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppContext& m_ctx;
    QLabel* m_Label2;
};
