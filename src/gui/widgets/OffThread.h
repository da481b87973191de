#pragma once

#include <QString>
#include <functional>
#include <optional>

class QProgressBar;
class QWidget;

/** Long jobs of a window on a thread of their own, so that the window keeps painting meanwhile. */
namespace OffThread {

/** What the job calls with its progress, 0 to 100, from its own thread. */
using Report = std::function<void(int percent)>;

/**
 * Runs `job` on a new thread and returns when it has ended; meanwhile this thread handles its events
 * with `window` disabled (no click or key reaches it) and every reported value reaches `bar`. Returns
 * the text of the AppError `job` threw, nothing when it ended normally.
 */
std::optional<QString> run(QWidget& window, QProgressBar& bar, const std::function<void(const Report&)>& job);

/** Object name of the progress dialog of runCancellable(), for finding it. */
inline const QString DialogName = QStringLiteral("OffThreadProgress");

/**
 * Runs `job` on a new thread and returns when it has ended, with the text of the AppError it threw.
 * Should it take longer than a moment, a progress dialog modal to `window` shows `label` and a
 * "取消" button; the button calls `cancel` on this thread (once), and the job is to end soon after.
 */
std::optional<QString> runCancellable(QWidget& window, const QString& label, const std::function<void()>& job,
                                      const std::function<void()>& cancel);

} // namespace OffThread
