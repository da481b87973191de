#include "core/data/DatabaseCopy.h"

#include "core/data/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <sqlite3.h>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace DatabaseCopy {

namespace {

/** A connection of the engine's own interface, apart from the program's Qt connections. */
class Connection final
{
public:
    Connection(const QString& file, int flags)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const QString cause =
                m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close_v2(m_db);
            throw DbError(u"无法打开数据库文件 %1：%2"_s.arg(QDir::toNativeSeparators(file), cause));
        }
        // Other stations may be writing; wait for their transactions instead of failing at once.
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Connection() { sqlite3_close_v2(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return m_db; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

    /** Runs one statement with text parameters and returns the first column of every row. */
    QStringList rows(const QString& sql, const QStringList& values = {}) const
    {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK)
            throw DbError(error());
        QList<QByteArray> bound;
        for (qsizetype i = 0; i < values.size(); ++i) {
            bound.append(values[i].toUtf8());
            sqlite3_bind_text(stmt, int(i + 1), bound.last().constData(), int(bound.last().size()),
                              SQLITE_STATIC);
        }
        QStringList result;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            result.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw DbError(error());
        return result;
    }

private:
    sqlite3* m_db = nullptr;
};

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

/** The journal, WAL and shared-memory files SQLite keeps beside a database. */
QStringList journalsOf(const QString& file)
{
    return {file + u"-journal"_s, file + u"-wal"_s, file + u"-shm"_s};
}

/** Canonical paths of every file a process other than this one has open (Linux; empty elsewhere). */
QSet<QString> filesOpenElsewhere()
{
    QSet<QString> open;
#ifdef Q_OS_LINUX
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QDir proc(u"/proc"_s);
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == self || !pid.front().isDigit())
            continue;
        const QDir fds(proc.filePath(pid + u"/fd"_s));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            open.insert(QFile::symLinkTarget(fds.filePath(fd)));
    }
#endif
    return open;
}

void checkTarget(const QString& source, const QString& target)
{
    const QFileInfo info(target);
    if (info.isDir())
        throw FileError(u"备份目标 %1 是一个文件夹，不是文件"_s.arg(native(target)));
    if (info.exists() && !info.isFile())
        throw FileError(u"备份目标 %1 不是普通文件"_s.arg(native(target)));
    if (!QFileInfo(info.absolutePath()).isDir())
        throw FileError(u"目录 %1 不存在"_s.arg(native(info.absolutePath())));
    if (info.exists() && (info == QFileInfo(source) || openedByOtherProcess(target)))
        throw FileError(u"备份目标 %1 是正在使用的数据库，不能覆盖"_s.arg(native(target)));
}

void checkSource(const QString& source)
{
    if (!QFileInfo(source).isFile())
        throw FileError(u"数据库文件 %1 不存在"_s.arg(native(source)));
}

/** Forces a file's contents to the disk before it takes a database's name. */
void syncFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        throw FileError(u"无法写入 %1：%2"_s.arg(native(path), file.errorString()));
#ifdef Q_OS_WIN
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced)
        throw FileError(u"无法写入 %1"_s.arg(native(path)));
}

/** Copies every page; when writers keep restarting the copy, the rest goes in one step under one lock. */
void copyPages(sqlite3_backup* backup, const Progress& progress)
{
    int pagesPerStep = 128;
    int restarts = 0;
    int lastRemaining = std::numeric_limits<int>::max();
    int busyWaits = 0;
    for (;;) {
        const int rc = sqlite3_backup_step(backup, restarts >= 2 ? -1 : pagesPerStep);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            throw DbError(QString::fromUtf8(sqlite3_errstr(rc)));
        if (rc != SQLITE_OK) {
            if (++busyWaits > 600)
                throw DbError(u"数据库一直被其他程序锁定"_s);
            QThread::msleep(50);
            continue;
        }
        const int total = sqlite3_backup_pagecount(backup);
        const int remaining = sqlite3_backup_remaining(backup);
        if (remaining > lastRemaining)
            ++restarts;
        lastRemaining = remaining;
        pagesPerStep = std::max(total / 100, 128);
        if (progress && total > 0)
            progress(int(qint64(total - remaining) * 100 / total));
    }
    if (progress)
        progress(100);
}

// Tables every weighing database of this program has had from its first version; a copy made before an
// upgrade added further tables is still ours (opening it brings it up to date).
QStringList weighingTables()
{
    return {u"weight"_s, u"structure"_s, u"users"_s, u"LogTab"_s};
}

qint64 countRecords(const Connection& db, const QString& file)
{
    const QStringList present = db.rows(u"SELECT name FROM sqlite_master WHERE type = 'table'"_s);
    for (const QString& table : weighingTables())
        if (!present.contains(table, Qt::CaseInsensitive))
            throw DbError(u"%1 不是本系统的称重数据库（缺少数据表 %2）"_s.arg(native(file), table));
    return db.rows(u"SELECT count(*) FROM weight"_s).value(0).toLongLong();
}

enum class Placed { Done, NameTaken };

/** Renames without replacing: a hard link where the file system has them, else a checked rename. */
Placed renameNoReplace(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(native(from).utf16()),
                    reinterpret_cast<const wchar_t*>(native(to).utf16()), MOVEFILE_WRITE_THROUGH))
        return Placed::Done;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return Placed::NameTaken;
    throw FileError(u"无法把 %1 改名为 %2"_s.arg(native(from), native(to)));
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return Placed::Done;
    }
    if (errno == EEXIST)
        return Placed::NameTaken;
    // FAT sticks and some network shares have no hard links.
    if (QFileInfo::exists(to))
        return Placed::NameTaken;
    if (::rename(source.constData(), target.constData()) != 0)
        throw FileError(u"无法把 %1 改名为 %2：%3"_s.arg(native(from), native(to),
                                                         QString::fromLocal8Bit(strerror(errno))));
    return Placed::Done;
#endif
}

QString freeName(const QFileInfo& wanted, int n)
{
    if (n == 1)
        return wanted.absoluteFilePath();
    const QString suffix = wanted.suffix().isEmpty() ? QString() : u'.' + wanted.suffix();
    return wanted.absolutePath() + u'/' + wanted.completeBaseName() + u'_' + QString::number(n) + suffix;
}

} // namespace

qint64 verify(const QString& file, Check check)
{
    checkSource(file);
    const Connection db(file, SQLITE_OPEN_READONLY);
    QStringList problems;
    try {
        problems = db.rows(check == Check::Full ? u"PRAGMA integrity_check"_s : u"PRAGMA quick_check"_s);
    } catch (const DbError& e) {
        throw DbError(u"%1 不是可用的数据库文件：%2"_s.arg(native(file), e.text()));
    }
    if (problems != QStringList{u"ok"_s})
        throw DbError(u"数据库文件 %1 已损坏：%2"_s.arg(native(file), problems.mid(0, 3).join(u"；"_s)));
    return countRecords(db, file);
}

qint64 recordCount(const QString& file)
{
    checkSource(file);
    const Connection db(file, SQLITE_OPEN_READONLY);
    return countRecords(db, file);
}

int schemaVersion(const QString& file)
{
    checkSource(file);
    const Connection db(file, SQLITE_OPEN_READONLY);
    if (db.rows(u"SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = 'schemaversion'"_s)
            .isEmpty())
        return 0;
    return db.rows(u"SELECT max(version) FROM SchemaVersion"_s).value(0).toInt();
}

QStringList readColumn(const QString& file, const QString& table, const QString& column)
{
    checkSource(file);
    const Connection db(file, SQLITE_OPEN_READONLY);
    if (db.rows(u"SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"_s, {table}).isEmpty())
        return {};
    return db.rows(u"SELECT \"%1\" FROM \"%2\""_s.arg(column, table));
}

Copied backup(const QString& source, const QString& target, const Progress& progress, Existing existing)
{
    checkSource(source);
    checkTarget(source, target);
    WorkFile work(target);
    {
        // Read-write where the file allows: a journal left by a killed writer is rolled back before
        // the first page is read, instead of failing or copying a half-done transaction.
        const Connection from(source, SQLITE_OPEN_READWRITE);
        const Connection to(work.path(), SQLITE_OPEN_READWRITE);
        sqlite3_backup* job = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
        if (!job)
            throw DbError(u"无法写入 %1：%2"_s.arg(native(target), to.error()));
        try {
            copyPages(job, progress);
        } catch (const DbError& e) {
            sqlite3_backup_finish(job);
            throw DbError(u"无法备份 %1：%2"_s.arg(native(source), e.text()));
        }
        if (sqlite3_backup_finish(job) != SQLITE_OK)
            throw DbError(u"无法写入 %1：%2"_s.arg(native(target), to.error()));
        // A copy of a WAL database would be one too, and leave -wal and -shm files wherever it is read.
        to.rows(u"PRAGMA journal_mode = DELETE"_s);
    }
    const qint64 records = verify(work.path(), Check::Quick);
    return {work.place(existing), records};
}

qint64 compactInto(const QString& source, const QString& work)
{
    checkSource(source);
    if (QFileInfo(work).isDir() || !removeWithJournals(work))
        throw FileError(u"无法删除上次留下的文件 %1"_s.arg(native(work)));
    try {
        {
            const Connection from(source, SQLITE_OPEN_READWRITE);
            from.rows(u"VACUUM INTO ?"_s, {work});
        }
        syncFile(work);
        return verify(work, Check::Quick);
    } catch (...) {
        removeWithJournals(work);
        throw;
    }
}

void replaceFile(const QString& from, const QString& to)
{
    const std::filesystem::path source(from.toStdU16String());
    const std::filesystem::path target(to.toStdU16String());
    std::error_code error;
    // Other user accounts of the PC keep the access they had; a file system without permissions (a FAT
    // stick) refuses this, which changes nothing.
    if (QFileInfo(to).isFile())
        std::filesystem::permissions(source, std::filesystem::status(target, error).permissions(), error);
    // A journal beside the name would be applied to the new file at its first opening.
    for (const QString& journal : journalsOf(to))
        if (QFileInfo::exists(journal) && !QFile::remove(journal))
            throw FileError(u"无法删除 %1"_s.arg(native(journal)));
    std::filesystem::rename(source, target, error);
    if (error)
        throw FileError(u"无法把 %1 改名为 %2：%3"_s.arg(native(from), native(to),
                                                         QString::fromLocal8Bit(error.message())));
}

QString placeFile(const QString& from, const QString& to, Existing existing)
{
    if (existing == Existing::Replace) {
        replaceFile(from, to);
        return to;
    }
    const QFileInfo wanted(to);
    for (int n = 1; n < 10000; ++n) {
        const QString name = freeName(wanted, n);
        if (renameNoReplace(from, name) == Placed::Done)
            return name;
    }
    throw FileError(u"目录 %1 中没有空闲的文件名"_s.arg(native(wanted.absolutePath())));
}

WorkFile::WorkFile(const QString& target) : m_target(QFileInfo(target).absoluteFilePath())
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo info(m_target);
    QString problem;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString random;
        for (int i = 0; i < 6; ++i)
            random += QLatin1Char(Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))]);
        const QString path = info.absolutePath() + u"/."_s + info.fileName() + u'.' + random + u".part"_s;
        // A new file gets the process's default permissions (umask), as any file the user saves.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_path = path;
            return;
        }
        problem = file.errorString();
        if (!QFileInfo::exists(path))
            break;
    }
    throw FileError(u"无法在目录 %1 中写入：%2"_s.arg(native(info.absolutePath()), problem));
}

WorkFile::~WorkFile()
{
    if (!m_placed)
        removeWithJournals(m_path);
}

QString WorkFile::place(Existing existing)
{
    syncFile(m_path);
    const QString name = placeFile(m_path, m_target, existing);
    m_placed = true;
    return name;
}

bool removeWithJournals(const QString& file)
{
    bool removed = true;
    for (const QString& path : QStringList{file} + journalsOf(file))
        if (QFileInfo::exists(path))
            removed = QFile::remove(path) && removed;
    return removed;
}

QStringList removeLeftovers(const QString& folder)
{
    // Work files of copies and dumps, with the journals SQLite may have made beside them; the older
    // dump work files had a name of their own.
    static const QRegularExpression pattern(
        uR"(^(\..+\.[A-Za-z0-9]{6}\.part|\.weight-dump-[A-Za-z0-9]{6})(-journal|-wal|-shm)?$)"_s);
    const QDir dir(folder);
    QStringList removed;
    QSet<QString> open;
    bool openKnown = false;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        if (!openKnown) {
            open = filesOpenElsewhere();
            openKnown = true;
        }
        // A journal belongs to a copy still running while its work file is open.
        const auto isOpen = [&open](const QString& path) {
            const QString canonical = QFileInfo(path).canonicalFilePath();
            return !canonical.isEmpty() && open.contains(canonical);
        };
        if (isOpen(dir.absoluteFilePath(match.captured(1))) || isOpen(dir.absoluteFilePath(name)))
            continue;
        if (QFile::remove(dir.absoluteFilePath(name)))
            removed.append(name);
    }
    return removed;
}

bool openedByOtherProcess(const QString& file)
{
    const QString wanted = QFileInfo(file).canonicalFilePath();
    return !wanted.isEmpty() && filesOpenElsewhere().contains(wanted);
}

} // namespace DatabaseCopy
