#pragma once

#include <QDialog>

class DataModule;
class QLabel;
class QPushButton;

/**
 * "连接远程数据库..." on a station whose data lives on a database server: the server, port, database
 * and user of Option.ini, the state of the program's own connection, and "测试连接", which opens a
 * separate connection and tells how the server answered.
 */
class DatabaseServerWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DatabaseServerWindow)

public:
    DatabaseServerWindow(DataModule& dm, QWidget* parent);

    QLabel* stateLabel() const { return m_state; }
    QLabel* testLabel() const { return m_test; }
    QPushButton* testButton() const { return m_testButton; }

    static QString connectionState(bool reachable);

public Q_SLOTS:
    void testConnection();

private:
    DataModule& m_dm;
    QLabel* m_state;
    QLabel* m_test;
    QPushButton* m_testButton;
};
