#include "core/data/AtomicFile.h"

#include "core/data/FileProblem.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

/**
 * Passes writes on in full, through a buffer of its own: a short write (a disk filling up) is retried,
 * so the failure that follows carries its cause, and no failure is lost on the way to the file.
 */
class AtomicFile::Checked final : public QIODevice
{
public:
    explicit Checked(QFileDevice& file) : m_file(file) { QIODevice::open(QIODevice::WriteOnly); }

    bool flushAll()
    {
        if (!m_failed && !m_buffer.isEmpty() && !writeWhole(m_buffer.constData(), m_buffer.size()))
            m_failed = true;
        m_buffer.clear();
        return !m_failed;
    }
    bool failed() const { return m_failed; }
    QString cause() const { return m_cause; }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_failed)
            return -1;
        m_buffer.append(data, size);
        if (m_buffer.size() >= Chunk && !flushAll())
            return -1;
        return size;
    }

private:
    static constexpr qsizetype Chunk = 64 * 1024;

    bool writeWhole(const char* data, qint64 size)
    {
        for (qint64 done = 0; done < size;) {
            const qint64 n = m_file.write(data + done, size - done);
            if (n <= 0) {
                m_cause = FileProblem::cause(m_file.fileName(), errno, m_file.errorString());
                return false;
            }
            done += n;
        }
        return true;
    }

    QFileDevice& m_file;
    QByteArray m_buffer;
    bool m_failed = false;
    QString m_cause;
};

AtomicFile::AtomicFile(const QString& path)
{
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        m_file = std::make_unique<QFile>(path);
    else
        m_file = std::make_unique<QSaveFile>(path);
}

AtomicFile::~AtomicFile() = default;

bool AtomicFile::open()
{
    // Unbuffered: the file's own buffer would fail at the final flush, which QSaveFile does not check.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_cause = FileProblem::cause(m_file->fileName(), errno, m_file->errorString());
        return false;
    }
    m_checked = std::make_unique<Checked>(*m_file);
    return true;
}

QIODevice& AtomicFile::device()
{
    return *m_checked;
}

std::optional<QString> AtomicFile::commit()
{
    const bool written = m_checked && m_checked->flushAll();
    auto* save = dynamic_cast<QSaveFile*>(m_file.get());
    if (!written) {
        if (save)
            save->cancelWriting();
        return m_checked ? m_checked->cause() : m_file->errorString();
    }
    if (save ? !save->commit() : !m_file->flush())
        return FileProblem::cause(m_file->fileName(), errno, m_file->errorString());
    return std::nullopt;
}

QString AtomicFile::errorString() const
{
    if (m_checked && m_checked->failed())
        return m_checked->cause();
    return m_cause.isEmpty() ? m_file->errorString() : m_cause;
}
