#include "core/journal/SoftwareIdentity.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace SoftwareIdentity {

QString version()
{
    return QStringLiteral(WEIGHT_VERSION);
}

QString executableHash()
{
    // The file the process runs from, even when its path was replaced since it started.
    QFile file(u"/proc/self/exe"_s);
    if (!file.exists())
        file.setFileName(QCoreApplication::applicationFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

QString describe()
{
    static const QString text = u"版本 %1，程序文件 SHA-256 %2"_s.arg(version(), executableHash());
    return text;
}

} // namespace SoftwareIdentity
