/*
 * Runs the journal verification on a background QThread and shows the red warning only when it
 * finds problems. check waits for any earlier run before it starts a new one. The thread posts
 * showResult back through a queued call, and the destructor raises m_stop and waits, so the thread
 * never outlives the pane.
 */
#include "gui/journal/JournalPane.h"

#include "core/data/DataModule.h"
#include "core/journal/JournalCheck.h"
#include "core/platform/AppError.h"

#include <QMetaObject>

using namespace Qt::Literals::StringLiterals;

JournalPane::JournalPane(DataModule& dm, QWidget* parent) : QLabel(parent), m_dm(dm)
{
    setObjectName(u"JournalPane"_s);
    setStyleSheet(u"color: red; font-weight: bold;"_s);
    setToolTip(u"请管理员在“数据管理”→“数据校验”中查看"_s);
    hide();
}

JournalPane::~JournalPane()
{
    // The flag is set before waiting, so a verification that watches it ends early instead of
    // running to completion.
    m_stop = true;
    waitForCheck();
}

void JournalPane::check()
{
    waitForCheck();
    m_thread.reset(QThread::create([this] {
        bool clean = true;
        try {
            m_dm.withOwnWeighingConnection([&](const QSqlDatabase& db) {
                JournalCheck::Scope scope{m_dm.ProgramFolder()};
                scope.stop = &m_stop;
                clean = JournalCheck::verify(db, m_dm.dialect(), scope).clean();
            });
        } catch (const AppError&) {
            // A database that cannot be read now says so elsewhere; the journal's state is unknown.
            return;
        } catch (const JournalCheck::Stopped&) {
            return;
        }
        QMetaObject::invokeMethod(this, "showResult", Qt::QueuedConnection, Q_ARG(bool, clean));
    }));
    m_thread->start(QThread::LowPriority);
}

void JournalPane::waitForCheck()
{
    if (m_thread)
        m_thread->wait();
}

void JournalPane::showResult(bool clean)
{
    setText(clean ? QString() : FailedText);
    setVisible(!clean);
}
