#include "core/api/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QVariant>
#include <cmath>

namespace {

// A weight travels as a one-member object under a key no column or answer can have.
const QString WeightKey = QStringLiteral("\u0000weight");

void writeString(QByteArray& out, const QString& text)
{
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
}

void writeNumber(QByteArray& out, double d, bool twoDecimals)
{
    if (!std::isfinite(d))
        out += "null";
    else if (twoDecimals)
        out += QByteArray::number(d, 'f', 2);
    else
        out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

void writeValue(QByteArray& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        if (value.toVariant().typeId() == QMetaType::LongLong)
            out += QByteArray::number(value.toInteger());
        else
            writeNumber(out, value.toDouble(), false);
        break;
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue& item : value.toArray()) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, item);
        }
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.contains(WeightKey)) {
            writeNumber(out, object.value(WeightKey).toDouble(), true);
            break;
        }
        out += '{';
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, it.key());
            out += ':';
            writeValue(out, it.value());
        }
        out += '}';
        break;
    }
    }
}

} // namespace

namespace JsonText {

QJsonValue weight(double value)
{
    return QJsonObject{{WeightKey, value}};
}

QByteArray write(const QJsonValue& value)
{
    QByteArray out;
    writeValue(out, value);
    return out;
}

QString duplicateName(const QByteArray& json)
{
    struct Frame
    {
        bool object;
        bool expectName;
        QSet<QString> names;
    };
    QList<Frame> frames;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            frames.append({c == '{', c == '{', {}});
        } else if ((c == '}' || c == ']') && !frames.isEmpty()) {
            frames.removeLast();
        } else if (c == ',' && !frames.isEmpty() && frames.last().object) {
            frames.last().expectName = true;
        } else if (c == '"') {
            const qsizetype start = i;
            for (++i; i < json.size() && json[i] != '"'; ++i)
                if (json[i] == '\\')
                    ++i;
            if (frames.isEmpty() || !frames.last().object || !frames.last().expectName)
                continue;
            // The name as the parser reads it, its escapes decoded.
            const QString name = QJsonDocument::fromJson('[' + json.mid(start, i - start + 1) + ']')
                                     .array()
                                     .first()
                                     .toString();
            if (frames.last().names.contains(name))
                return name;
            frames.last().names.insert(name);
            frames.last().expectName = false;
        }
    }
    return {};
}

} // namespace JsonText
