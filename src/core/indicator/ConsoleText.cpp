#include "core/indicator/ConsoleText.h"

#include <QHash>
#include <QStringDecoder>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QChar visibleChar(char16_t c)
{
    if (c < 0x20)
        return QChar(char16_t(0x2400 + c));
    if (c == 0x7F)
        return QChar(char16_t(0x2421));
    return QChar(c);
}

/** The ASCII names of the control characters 0 to 31. */
constexpr const char16_t* ControlNames[] = {u"NUL", u"SOH", u"STX", u"ETX", u"EOT", u"ENQ", u"ACK", u"BEL",
                                            u"BS",  u"HT",  u"LF",  u"VT",  u"FF",  u"CR",  u"SO",  u"SI",
                                            u"DLE", u"DC1", u"DC2", u"DC3", u"DC4", u"NAK", u"SYN", u"ETB",
                                            u"CAN", u"EM",  u"SUB", u"ESC", u"FS",  u"GS",  u"RS",  u"US"};
constexpr char16_t OpenName = u'⟨';
constexpr char16_t CloseName = u'⟩';

QString nameOf(char16_t c)
{
    return QChar(OpenName) + QString::fromUtf16(c == 0x7F ? u"DEL" : ControlNames[c]) + QChar(CloseName);
}

} // namespace

bool isFrameMark(char c)
{
    const auto u = uchar(c);
    const bool letterOrDigit = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    return !letterOrDigit && u != ' ' && u != '+' && u != '-';
}

QByteArray GuessStartChar(QByteArrayView text)
{
    std::array<int, 256> counts{};
    std::array<qsizetype, 256> first{};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!isFrameMark(c))
            continue;
        if (counts[uchar(c)]++ == 0)
            first[uchar(c)] = i;
    }
    int best = -1;
    for (int c = 0; c < 256; ++c) {
        if (counts[c] < 2)
            continue;
        if (best < 0 || counts[c] > counts[best] || (counts[c] == counts[best] && first[c] < first[best]))
            best = c;
    }
    return best < 0 ? QByteArray() : QByteArray(1, char(best));
}

QByteArray HexTextToBytes(QByteArrayView text)
{
    QByteArray bytes;
    qsizetype i = 0;
    while (i < text.size()) {
        const int high = hexDigit(text[i]);
        if (high < 0) {
            ++i;
            continue;
        }
        const int low = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        bytes.append(char(low < 0 ? high : high * 16 + low));
        i += 2;
    }
    return bytes;
}

QString BytesToHexText(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size() * 3);
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    for (const char c : bytes) {
        text.append(QChar(Digits[uchar(c) >> 4]));
        text.append(QChar(Digits[uchar(c) & 0xF]));
        text.append(u' ');
    }
    return text;
}

QString visibleText(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes)
        text.append(visibleChar(uchar(c)));
    return text;
}

QString visibleGbkText(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto lead = uchar(bytes[i]);
        const auto trail = i + 1 < bytes.size() ? uchar(bytes[i + 1]) : 0;
        if (lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
            QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
            const QString character = gbk(bytes.sliced(i, 2));
            if (!gbk.hasError() && character.size() == 1 && character != QChar::ReplacementCharacter) {
                text.append(character);
                ++i;
                continue;
            }
        }
        text.append(visibleChar(uchar(bytes[i])));
    }
    return text;
}

QString namedControls(const QString& text)
{
    QString named;
    for (const QChar c : rawControls(text)) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            named.append(nameOf(u));
        else
            named.append(c);
    }
    return named;
}

QString unnamedControls(const QString& text)
{
    QString raw = rawControls(text);
    for (char16_t c = 0; c <= 0x7F; c = c == 0x1F ? 0x7F : c + 1)
        raw.replace(nameOf(c), QString(QChar(c)));
    return raw;
}

QString visibleControls(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text)
        shown.append(visibleChar(c.unicode()));
    return shown;
}

QString rawControls(const QString& text)
{
    QString raw;
    raw.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x2400 && u < 0x2420)
            raw.append(QChar(char16_t(u - 0x2400)));
        else if (u == 0x2421)
            raw.append(QChar(char16_t(0x7F)));
        else
            raw.append(c);
    }
    return raw;
}

std::optional<std::array<int, 4>> nextLineCombination(std::array<int, 4> indexes,
                                                      const std::array<int, 4>& itemCounts)
{
    for (size_t wheel = 0; wheel < indexes.size(); ++wheel) {
        if (indexes[wheel] < itemCounts[wheel] - 1) {
            ++indexes[wheel];
            return indexes;
        }
        if (wheel + 1 == indexes.size())
            return std::nullopt;
        indexes[wheel] = 0;
    }
    return std::nullopt;
}

QList<FrameRun> frameRuns(QByteArrayView bytes, const QList<FrameSpan>& spans)
{
    QList<std::optional<FrameSpan::Part>> partOf(bytes.size());
    for (const FrameSpan& span : spans)
        for (qsizetype i = qMax<qsizetype>(0, span.from); i < qMin(bytes.size(), span.from + span.length);
             ++i)
            partOf[i] = span.part;
    QList<FrameRun> runs;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (runs.isEmpty() || runs.last().part != partOf[i])
            runs.append({QString(), partOf[i]});
        runs.last().text.append(visibleChar(uchar(bytes[i])));
    }
    return runs;
}

void RecentWeights::add(const QDateTime& at, double weight)
{
    m_samples.append({at, weight});
    const QDateTime oldest = at.addMSecs(-WindowMs);
    qsizetype old = 0;
    while (old < m_samples.size() && m_samples[old].at < oldest)
        ++old;
    m_samples.remove(0, old);
}

bool UnreadWatch::received(const QDateTime& now, bool read)
{
    if (read)
        m_unreadSince = QDateTime();
    else if (!m_unreadSince.isValid())
        m_unreadSince = now;
    return m_unreadSince.isValid() && m_unreadSince.msecsTo(now) >= UnreadMs;
}
