#pragma once

#include <QString>

/** What every entry path (station, lane camera, API, dispatch orders) accepts as a plate or a name. */
namespace PlateText {

/**
 * True when the text holds a control or format character (a line break, NUL, BEL, a direction mark):
 * such a plate would split log lines, garble the LED board and never match the one typed at the station.
 */
bool hasControl(const QString& text);

} // namespace PlateText
