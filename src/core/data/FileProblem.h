#pragma once

#include <QString>

/** Why a file could not be written, in the operator's words. */
namespace FileProblem {

inline const QString DiskFull = QStringLiteral("磁盘已满");
inline const QString ReadOnlyFile = QStringLiteral("文件为只读");
inline const QString ReadOnlyDisk = QStringLiteral("文件为只读：所在的磁盘只允许读取");
inline const QString ReadOnlyFolder = QStringLiteral("文件为只读：所在的文件夹不允许写入");
inline const QString NoFolder = QStringLiteral("文件夹不存在");

/**
 * The cause of a failed write to `path`: a full disk, a read-only file, folder or disk, a missing
 * folder; `systemText` (the system's own words) for any other cause. `error` is the errno of the call
 * that failed (0 when unknown); the file, its folder and its disk are looked at as well, since a failure
 * does not always come with its cause. Call it at once after the failure, before errno changes.
 */
QString cause(const QString& path, int error, const QString& systemText);

} // namespace FileProblem
