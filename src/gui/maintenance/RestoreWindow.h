#pragma once

#include "core/site/RestoreJob.h"

#include <QDialog>

class Clock;
class Prompter;
class QTreeWidget;

/**
 * The restore program's window (`TRestorefrm`, "数据恢复"): lists the backups of a program folder with
 * time, size and record count (also one chosen elsewhere, such as on a USB stick), and puts the chosen
 * one in place of the weighing database.
 */
class RestoreWindow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RestoreWindow)

public:
    RestoreWindow(QString programFolder, Prompter& prompter, Clock& clock, QWidget* parent = nullptr);

    /** Reads the backups again; the newest is selected. */
    void refresh();
    /** Selects the row of `file`; false when it is not listed. */
    bool select(const QString& file);

Q_SIGNALS:
    /** The operator asked to start the weighing program again after a restore. */
    void restartRequested();

public Q_SLOTS:
    void BitBtn1Click(); // 恢复(&R)
    void BitBtn3Click(); // 浏览(&B)...: a backup outside the program's folders

private:
    bool contains(const QString& file) const;

    QString m_folder;
    Prompter& m_prompter;
    Clock& m_clock;
    QList<RestoreJob::Backup> m_backups;
    /** Backups the operator chose outside the program's folders. */
    QStringList m_browsed;
    QTreeWidget* m_ListView1;
};
