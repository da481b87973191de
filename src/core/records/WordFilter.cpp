#include "core/records/WordFilter.h"

#include "core/data/Dialect.h"
#include "core/data/Errors.h"
#include "core/data/Pinyin.h"
#include "core/data/Sql.h"
#include "core/data/WeightDerived.h"

#include <QSqlDatabase>

using namespace Qt::Literals::StringLiterals;

namespace {

QString realTableName(const QSqlDatabase& db, const QString& table)
{
    const QString wanted = table.trimmed();
    const QStringList tables = db.tables(QSql::Tables);
    for (const QString& name : tables)
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    throw DbError(u"找不到数据表“%1”"_s.arg(wanted));
}

QString realColumnName(const QSqlDatabase& db, const Dialect& dialect, const QString& table,
                       const QString& field)
{
    const QList<ColumnInfo> columns = dialect.columns(db, table);
    for (const ColumnInfo& column : columns)
        if (column.name.compare(field, Qt::CaseInsensitive) == 0)
            return column.name;
    throw DbError(u"数据表“%1”中没有字段“%2”"_s.arg(table, field));
}

QString asText(const QVariant& value)
{
    if (value.isNull())
        return QString::fromLatin1("");
    if (value.metaType().id() == QMetaType::QDateTime)
        return Dialect::dateTimeText(value.toDateTime());
    return value.toString();
}

} // namespace

WordFilter::WordFilter(const QStringList& words) : m_words(words)
{
    PinyinCoder coder;
    m_codes.reserve(words.size());
    for (const QString& word : words)
        m_codes.append(coder.code(word));
}

WordFilter::WordFilter(const QStringList& words, const QStringList& codes) : m_words(words), m_codes(codes) {}

WordFilter WordFilter::ofField(const QSqlDatabase& db, const Dialect& dialect, const QString& field,
                               const QString& table)
{
    if (table.trimmed().compare(u"weight"_s, Qt::CaseInsensitive) == 0)
        if (const std::optional<KeptWords> kept = WeightDerived::words(db, dialect, field))
            return WordFilter(kept->words, kept->codes);
    return WordFilter(distinctValues(db, dialect, field, table));
}

QString WordFilter::normalizedInitials(const QString& typed)
{
    return typed.toUpper();
}

QStringList WordFilter::matching(const QString& typed) const
{
    const QString initials = normalizedInitials(typed);
    QStringList result;
    for (qsizetype i = 0; i < m_words.size(); ++i)
        if (initials.isEmpty() || m_codes[i].startsWith(initials))
            result.append(m_words[i]);
    return result;
}

QStringList WordFilter::distinctValues(const QSqlDatabase& db, const Dialect& dialect, const QString& field,
                                       const QString& table)
{
    const QString realTable = realTableName(db, table);
    const QString name = realColumnName(db, dialect, realTable, field.trimmed());
    const QString column = dialect.quote(name);
    QSqlQuery query =
        Sql::exec(db, u"SELECT DISTINCT %1 FROM %2 ORDER BY %1"_s.arg(column, dialect.quote(realTable)));
    QStringList words;
    while (query.next())
        words.append(asText(query.value(0)));
    return words;
}
