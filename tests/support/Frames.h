#pragma once

#include <QByteArray>

/**
 * A frame of the seeded indicator's continuous output: STX, sign, six digits, decimal position, two
 * check characters (XOR of the body in hex), ETX.
 */
QByteArray stxFrame(int kg);
