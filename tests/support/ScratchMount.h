#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

/**
 * A small file system of its own for a test: a tmpfs of `bytes` bytes, filled up to its last byte when
 * asked (a full disk) or mounted read-only (a read-only disk). Mounting needs root and the mount
 * program; where either is missing isMounted() is false and the test skips what needs it.
 */
class ScratchMount
{
public:
    enum class State { Full, ReadOnly };

    ScratchMount(State state, qint64 bytes = 64 * 1024)
    {
        const QString options = QStringLiteral("size=%1%2")
                                    .arg(bytes)
                                    .arg(state == State::ReadOnly ? QStringLiteral(",ro") : QString());
        m_mounted = m_dir.isValid() && !QStandardPaths::findExecutable(QStringLiteral("mount")).isEmpty() &&
                    QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                       options, QStringLiteral("tmpfs"), m_dir.path()}) == 0;
        if (m_mounted && state == State::Full)
            fill();
    }
    ~ScratchMount()
    {
        if (m_mounted)
            // Lazily: a library that failed on the full disk may still hold a file open there.
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool isMounted() const { return m_mounted; }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    void fill()
    {
        QFile filler(m_dir.filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) > 0) {
        }
    }

    QTemporaryDir m_dir;
    bool m_mounted = false;
};
