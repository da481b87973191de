/*
 * Prints each event as a flushed, tab-separated line stamped with seconds from a timer that starts
 * on first use, so a reading test sees each line at once.
 */
#include "EventLog.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

QElapsedTimer& logTimer()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}

} // namespace

double logClock()
{
    return logTimer().nsecsElapsed() / 1e9;
}

void logEvent(const QString& who, const QString& what)
{
    std::printf("%.3f\t%s\t%s\n", logClock(), who.toUtf8().constData(), what.toUtf8().constData());
    std::fflush(stdout);
}
