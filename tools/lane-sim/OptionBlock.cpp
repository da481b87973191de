/*
 * Edits an INI file in place. It reads the bytes (a missing file counts as empty), picks the
 * encoding, splits the lines, finds or appends the section, then replaces or inserts each key.
 * Everything is written back with CRLF line ends through QSaveFile, so the old file stays unless
 * the new one is complete.
 */
#include "OptionBlock.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray Bom("\xEF\xBB\xBF", 3);

bool isSectionLine(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(u'[') && t.endsWith(u']');
}

QString keyOf(const QString& line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq).trimmed();
}

} // namespace

QString setIniKeys(const QString& file, const QString& section,
                   const QList<std::pair<QString, QString>>& keys)
{
    QByteArray bytes;
    QFile in(file);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            return in.errorString();
        bytes = in.readAll();
    }
    const bool bom = bytes.startsWith(Bom);
    bool utf8 = bom;
    QString text;
    if (bom) {
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = strict(bytes);
        const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
        // Pure ASCII does not count as UTF-8, so such a file, like a new one, is written back as
        // GBK, which leaves ASCII bytes unchanged.
        utf8 = !ascii && !strict.hasError();
        if (!utf8 && !ascii) {
            QStringDecoder gbk("GBK");
            text = gbk(bytes);
        }
    }

    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    // A final newline leaves an empty last piece; dropping it keeps the join below from adding a
    // blank line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    const QString header = u"["_s + section + u"]"_s;
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size() && start < 0; ++i)
        if (lines[i].trimmed().compare(header, Qt::CaseInsensitive) == 0)
            start = i;
    if (start < 0) {
        lines.append(header);
        start = lines.size() - 1;
    }
    qsizetype end = start + 1;
    while (end < lines.size() && !isSectionLine(lines[end]))
        ++end;
    for (const auto& [key, value] : keys) {
        qsizetype found = -1;
        for (qsizetype i = start + 1; i < end && found < 0; ++i)
            if (keyOf(lines[i]).compare(key, Qt::CaseInsensitive) == 0)
                found = i;
        if (found >= 0) {
            // The line is rewritten as key=value with the key as given, so its old spacing and
            // letter case are lost.
            lines[found] = key + u'=' + value;
        } else {
            // After the section's last key, before the blank lines that part it from the next.
            qsizetype at = end;
            while (at > start + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, key + u'=' + value);
            // Keeping end past the new line lets a later duplicate key in the list find and
            // replace it.
            ++end;
        }
    }

    const QString out = lines.join(u"\r\n"_s) + u"\r\n"_s;
    QByteArray written;
    if (utf8) {
        written = (bom ? Bom : QByteArray()) + out.toUtf8();
    } else {
        QStringEncoder gbk("GBK");
        written = gbk(out);
        // Text that GBK cannot hold is written as UTF-8 with a byte-order mark, which the next
        // read recognises.
        if (gbk.hasError())
            written = Bom + out.toUtf8();
    }
    QSaveFile save(file);
    if (!save.open(QIODevice::WriteOnly) || save.write(written) != written.size() || !save.commit())
        return save.errorString();
    return {};
}
