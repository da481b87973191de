#pragma once

#include <QString>
#include <memory>
#include <optional>

class QFileDevice;
class QIODevice;

/**
 * A file written so that its name never holds half of it: a regular (or new) file is written beside
 * itself and takes the old one's place (and mode) only when every byte is on disk; a device or pipe
 * (/dev/stdout) is written directly. Every write is checked: a full disk is reported with its cause (in
 * the operator's words, FileProblem), never taken for success, and leaves the old file whole and no
 * temporary file behind.
 */
class AtomicFile final
{
public:
    explicit AtomicFile(const QString& path);
    ~AtomicFile();
    Q_DISABLE_COPY_MOVE(AtomicFile)

    /** Opens for writing; false, with errorString(), when the file cannot be created. */
    bool open();
    /** Where the contents go; valid after a successful open(). */
    QIODevice& device();
    /** Writes what is left and puts the file in place; the cause when any write failed (nothing replaced). */
    std::optional<QString> commit();
    QString errorString() const;

private:
    class Checked;
    std::unique_ptr<QFileDevice> m_file;
    std::unique_ptr<Checked> m_checked;
    /** Why open() failed, in the operator's words. */
    QString m_cause;
};
