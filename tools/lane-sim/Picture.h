#pragma once

#include <QByteArray>
#include <QString>

/**
 * A small greyscale baseline JPEG standing in for a camera's picture: a band of flat 8×8 blocks whose
 * shades follow the plate's characters, so different plates give different pictures. Made without an image
 * library: each block carries only its mean (the DC coefficient), which any JPEG decoder shows as a flat
 * square (ITU-T T.81, baseline sequential, with the example luminance DC table of its annex K.3).
 */
QByteArray platePicture(const QString& plate);
