#include "gui/app/DatabaseServerWindow.h"

#include "core/data/DataModule.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

DatabaseServerWindow::DatabaseServerWindow(DataModule& dm, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_state(new QLabel(this)), m_test(new QLabel(this)),
      m_testButton(new QPushButton(u"测试连接"_s, this))
{
    setObjectName(u"TDatabaseServerFrm"_s);
    setWindowTitle(u"连接远程数据库"_s);
    const DatabaseSettings& s = dm.databaseSettings();
    auto* form = new QFormLayout;
    if (!s.service.isEmpty()) {
        form->addRow(u"服务名称："_s, new QLabel(s.service, this));
    } else {
        form->addRow(u"服务器："_s, new QLabel(s.host, this));
        form->addRow(u"端口："_s, new QLabel(QString::number(s.port), this));
        form->addRow(u"数据库："_s, new QLabel(s.name, this));
        form->addRow(u"用户："_s, new QLabel(s.user, this));
    }
    m_state->setObjectName(u"StateLabel"_s);
    m_state->setText(connectionState(dm.reconnect()));
    form->addRow(u"连接状态："_s, m_state);
    m_test->setObjectName(u"TestLabel"_s);
    m_test->setWordWrap(true);
    m_test->setMinimumWidth(420);
    form->addRow(u"测试结果："_s, m_test);

    auto* close = new QPushButton(u"关闭"_s, this);
    connect(m_testButton, &QPushButton::clicked, this, &DatabaseServerWindow::testConnection);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_testButton);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

QString DatabaseServerWindow::connectionState(bool reachable)
{
    return reachable ? u"已连接"_s : u"数据库服务器无法连接"_s;
}

void DatabaseServerWindow::testConnection()
{
    m_test->setText(u"正在连接……"_s);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DatabaseSettings::Probe probe = m_dm.databaseSettings().probe();
    m_state->setText(connectionState(m_dm.reconnect()));
    QApplication::restoreOverrideCursor();
    m_test->setText(probe.ok ? u"连接成功，用时 %1 毫秒，%2。"_s.arg(probe.milliseconds).arg(probe.text)
                             : u"连接失败：%1"_s.arg(probe.text.simplified()));
    // A wrapped label does not make the dialog taller by itself: ask for the lines the text needs.
    m_test->setMinimumHeight(m_test->heightForWidth(m_test->width()));
    adjustSize();
}
