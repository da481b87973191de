#include "gui/journal/JournalMarks.h"

#include "core/data/DataModule.h"
#include "core/journal/JournalCheck.h"
#include "core/platform/AppError.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

using namespace Qt::Literals::StringLiterals;

JournalMarks::JournalMarks(DataModule& dm, QAbstractItemView* view) : QObject(view), m_dm(dm), m_view(view)
{
    view->viewport()->installEventFilter(this);
}

QString JournalMarks::problem(qlonglong number)
{
    const auto known = m_known.constFind(number);
    if (known != m_known.constEnd())
        return *known;
    QString reason;
    try {
        reason = JournalCheck::recordProblems(m_dm.weightdatabase(), m_dm.dialect(), {number}).value(number);
    } catch (const AppError&) {
        // Unknown now; the next paint tries again.
        return {};
    }
    m_known.insert(number, reason);
    return reason;
}

bool JournalMarks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = m_view->indexAt(help->pos());
    const QAbstractItemModel* model = m_view->model();
    for (int c = 0; index.isValid() && c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal).toString() == u"编号"_s) {
            const QString reason = problem(model->index(index.row(), c).data().toLongLong());
            if (reason.isEmpty())
                break;
            QToolTip::showText(help->globalPos(), u"称重记录校验失败：\n"_s + reason, m_view);
            return true;
        }
    QToolTip::hideText();
    return QObject::eventFilter(watched, event);
}
