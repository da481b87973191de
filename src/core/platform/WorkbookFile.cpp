#include "core/platform/WorkbookFile.h"

#include "core/platform/Spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

/** Who holds a workbook open, as the office writes it: ",AUTHOR,USER,HOST,DATE,PROFILE-URL;". */
struct LockOwner
{
    QString user;
    QString host;
    QString profile;
};

LockOwner readLock(const QString& lockFile)
{
    QFile file(lockFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.read(4096)).trimmed();
    if (text.endsWith(u';'))
        text.chop(1);
    // The author's name may hold commas; the fields after it do not, so they are counted from the end.
    const QStringList fields = text.split(u',');
    const qsizetype n = fields.size();
    if (n < 5)
        return {};
    return {fields.at(n - 4), fields.at(n - 3), fields.at(n - 1)};
}

bool sameHost(const QString& a, const QString& b)
{
    return a.section(u'.', 0, 0).compare(b.section(u'.', 0, 0), Qt::CaseInsensitive) == 0;
}

bool processAlive(qint64 pid)
{
#ifdef Q_OS_UNIX
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
#else
    Q_UNUSED(pid);
    return true; // cannot tell: the lock is left alone
#endif
}

/** The process id in a profile folder of this program's office instances; 0 for any other profile. */
qint64 ownerProcess(const QString& profile)
{
    static const QRegularExpression pattern(QRegularExpression::escape(WorkbookFile::ProfilePrefix) +
                                            u"(\\d+)-"_s);
    const QRegularExpressionMatch match = pattern.match(QUrl(profile).path());
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

bool isStaleOwnLock(const LockOwner& owner)
{
    const qint64 pid = ownerProcess(owner.profile);
    return pid > 0 && sameHost(owner.host, QSysInfo::machineHostName()) && !processAlive(pid);
}

bool looksLikeWorkbook(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    // .xls is a compound file; .xlsx and .ods are zip archives.
    return head == QByteArray::fromHex("D0CF11E0A1B11AE1") || head.startsWith("PK\x03\x04");
}

} // namespace

namespace WorkbookFile {

QString lockFileOf(const QString& path)
{
    const QFileInfo info(path);
    return info.absoluteDir().filePath(u".~lock."_s + info.fileName() + u'#');
}

void checkUsable(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.isFile())
        throw SpreadsheetError(u"工作簿文件%1不存在"_s.arg(shown));
    if (!looksLikeWorkbook(path))
        throw SpreadsheetError(u"文件%1不是电子表格工作簿（.xls、.xlsx或.ods），或者无法读取"_s.arg(shown));
    const QString lock = lockFileOf(path);
    if (!QFileInfo::exists(lock))
        return;
    const LockOwner owner = readLock(lock);
    if (isStaleOwnLock(owner) && QFile::remove(lock))
        return;
    const QString who =
        owner.user.isEmpty() ? QString() : u"（用户%1，计算机%2）"_s.arg(owner.user, owner.host);
    throw SpreadsheetError(u"工作簿%1已被其他程序打开%2，请先关闭它"_s.arg(shown, who));
}

void removeStaleProfiles()
{
    const QDir temp(QDir::tempPath());
    for (const QFileInfo& entry :
         temp.entryInfoList({ProfilePrefix + u"*"_s}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 pid = ownerProcess(entry.absoluteFilePath() + u'/');
        if (pid > 0 && !processAlive(pid))
            QDir(entry.absoluteFilePath()).removeRecursively();
    }
}

} // namespace WorkbookFile
