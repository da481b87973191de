#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringEncoder>

/**
 * First letter of the pinyin reading of the GB2312 level-1 character in the first two bytes, upper
 * case; a blank for anything else (ASCII, level-2 characters, symbols). A one-byte text pairs its byte
 * with a terminating zero.
 */
QChar PinyinInitial(const QByteArray& gbkBytes);
/** The same on the GBK form of a text. */
QChar PinyinInitial(const QString& text);

/**
 * Pinyin codes of words, one GBK encoder for them all. A word's code: its GBK bytes taken two at a time
 * from the first byte (an odd last byte is dropped), each pair giving PinyinInitial's letter, or a
 * blank. A word mixing ASCII and Chinese is therefore cut across character borders; that is how stored
 * codes have always been typed.
 */
class PinyinCoder final
{
public:
    PinyinCoder();
    QString code(const QString& word);

private:
    QStringEncoder m_gbk;
};
