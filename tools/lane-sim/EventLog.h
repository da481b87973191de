#pragma once

#include <QString>

/**
 * The simulator's account of what happens, one line per event on standard output:
 * seconds since the start (three decimals), TAB, who (board, camera, card, led, scale, fault, sim, or
 * "truck PLATE"), TAB, what happened. Tests and the demo read it; the clock starts with the first call.
 */
void logEvent(const QString& who, const QString& what);
/** Seconds since the log's start. */
double logClock();
