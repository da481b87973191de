#include "core/data/FileProblem.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace FileProblem {

QString cause(const QString& path, int error, const QString& systemText)
{
    switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return DiskFull;
    case EROFS:
        return ReadOnlyDisk;
    default:
        break;
    }
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    if (!QFileInfo(folder).isDir())
        return NoFolder;
    const QStorageInfo disk(folder);
    if (disk.isValid() && disk.isReadOnly())
        return ReadOnlyDisk;
    if (file.exists() && !file.isWritable())
        return ReadOnlyFile;
    if (!QFileInfo(folder).isWritable())
        return ReadOnlyFolder;
    // A write cut short is not always reported as such; a disk without a free byte says why.
    if (disk.isValid() && disk.bytesAvailable() == 0)
        return DiskFull;
    if (error == EACCES || error == EPERM)
        return ReadOnlyFile;
    return systemText.isEmpty() ? u"未知错误"_s : systemText;
}

} // namespace FileProblem
