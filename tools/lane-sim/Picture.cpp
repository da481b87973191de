#include "Picture.h"

#include <QList>

namespace {

/** Writes the entropy-coded bits, stuffing a zero byte after every 0xFF (T.81 F.1.2.3). */
class BitWriter
{
public:
    void put(quint32 bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = quint8((m_byte << 1) | ((bits >> i) & 1));
            if (++m_filled == 8)
                flushByte();
        }
    }
    /** Pads the last byte with one bits (T.81 F.1.2.3). */
    QByteArray finish()
    {
        while (m_filled != 0)
            put(1, 1);
        return m_out;
    }

private:
    void flushByte()
    {
        m_out.append(char(m_byte));
        if (m_byte == 0xFF)
            m_out.append('\0');
        m_byte = 0;
        m_filled = 0;
    }
    QByteArray m_out;
    quint8 m_byte = 0;
    int m_filled = 0;
};

// Annex K.3, table K.3: the luminance DC code lengths (count of codes of each length 1..16) and the
// categories they code, in order.
const quint8 DcLengths[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const quint8 DcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Codes and lengths of the categories under that table (annex C's canonical assignment).
const quint16 DcCodes[12] = {0b00,   0b010,   0b011,    0b100,     0b101,      0b110,
                             0b1110, 0b11110, 0b111110, 0b1111110, 0b11111110, 0b111111110};
const int DcCodeLengths[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};
/** Every DC value is quantised by this, so a block's shade minus 128 is its coded coefficient. */
constexpr int DcQuantiser = 8;

void segment(QByteArray& out, quint8 marker, const QByteArray& body)
{
    out.append(char(0xFF)).append(char(marker));
    const int length = int(body.size()) + 2;
    out.append(char(length >> 8)).append(char(length & 0xFF));
    out.append(body);
}

/** A difference of DC values as its category and extra bits (T.81 F.1.2.1). */
void putDc(BitWriter& bits, int diff)
{
    int magnitude = diff < 0 ? -diff : diff;
    int category = 0;
    while (magnitude >> category)
        ++category;
    bits.put(DcCodes[category], DcCodeLengths[category]);
    if (category > 0)
        bits.put(quint32(diff < 0 ? diff + (1 << category) - 1 : diff), category);
}

QByteArray header(int width, int height)
{
    QByteArray out("\xFF\xD8", 2);
    segment(out, 0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    QByteArray quant(1, '\0');
    quant.append(char(DcQuantiser));
    quant.append(63, char(1));
    segment(out, 0xDB, quant);
    QByteArray frame;
    frame.append(char(8)).append(char(height >> 8)).append(char(height & 0xFF));
    frame.append(char(width >> 8)).append(char(width & 0xFF));
    frame.append(char(1)).append(char(1)).append(char(0x11)).append(char(0));
    segment(out, 0xC0, frame);
    QByteArray dc(1, char(0x00));
    dc.append(reinterpret_cast<const char*>(DcLengths), 16)
        .append(reinterpret_cast<const char*>(DcValues), 12);
    segment(out, 0xC4, dc);
    // The AC table holds one code of one bit, for end-of-block: every block is flat.
    QByteArray ac(1, char(0x10));
    ac.append(char(1)).append(15, '\0').append('\0');
    segment(out, 0xC4, ac);
    segment(out, 0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    return out;
}

} // namespace

QByteArray platePicture(const QString& plate)
{
    constexpr int BlocksWide = 16;
    constexpr int BlocksHigh = 4;
    QList<int> shades;
    const QString text = plate.isEmpty() ? QStringLiteral("?") : plate;
    for (int row = 0; row < BlocksHigh; ++row)
        for (int col = 0; col < BlocksWide; ++col) {
            const bool border = row == 0 || row == BlocksHigh - 1;
            const int code = text.at(col % text.size()).unicode();
            shades.append(border ? 40 : 60 + int((code * 37 + row * 11) % 180));
        }
    BitWriter bits;
    int previous = 0;
    for (const int shade : shades) {
        const int dc = shade - 128;
        putDc(bits, dc - previous);
        previous = dc;
        bits.put(0, 1); // end of block
    }
    QByteArray out = header(BlocksWide * 8, BlocksHigh * 8);
    out.append(bits.finish());
    out.append("\xFF\xD9", 2);
    return out;
}
