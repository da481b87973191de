#include "Frames.h"

#include <QtGlobal>

QByteArray stxFrame(int kg)
{
    const QByteArray body = (kg < 0 ? "-" : "+") + QByteArray::number(qAbs(kg)).rightJustified(6, '0') + '0';
    char check = 0;
    for (char c : body)
        check ^= c;
    return '\x02' + body + QByteArray::number(uchar(check), 16).toUpper().rightJustified(2, '0') + '\x03';
}
