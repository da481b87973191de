#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QString>
#include <QStringList>

/** The look of the main window and of the whole program: its font, its cursor and its tooltips. */
namespace ProgramLook {

/** The font the main window is drawn in; the first installed of these, else a Chinese serif that is. */
const QStringList& preferredFamilies();

/** 16 pixels, bold, in the first family of preferredFamilies() that is installed, else a Chinese serif. */
QFont titleFont();

/** The text colour of the main window's own texts. */
inline const QColor TitleColour{255, 0, 0};

/** The program's own arrow, drawn (32 × 32, hot spot at its tip). */
QCursor programCursor();

/**
 * Every tooltip of the program as a balloon: light green RGB(157, 249, 175) with a dark frame, navy Tahoma
 * text (or the nearest installed face).
 */
void useBalloonTooltips();

} // namespace ProgramLook
