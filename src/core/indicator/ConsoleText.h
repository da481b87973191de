#pragma once

#include "core/indicator/Protocols.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

/*
 * Text helpers of the test console: what is received is kept as bytes (one character per byte) and
 * shown with its control characters made visible.
 */

/** A character that may mark a frame: not a blank, "+", "-", a decimal digit or an ASCII letter. */
bool isFrameMark(char c);

/**
 * The most frequent character of the text that is not a blank, "+", "-", a decimal digit or an ASCII
 * letter, provided it occurs at least twice; among equal counts the one that occurs first wins.
 * Empty when no such character occurs twice.
 */
QByteArray GuessStartChar(QByteArrayView text);

/**
 * The bytes a hexadecimal send text stands for: characters that are no hexadecimal digits are
 * skipped; two adjacent digits form one byte, a digit on its own forms one byte.
 */
QByteArray HexTextToBytes(QByteArrayView text);

/** Each byte as two upper-case hexadecimal digits followed by one blank. */
QString BytesToHexText(QByteArrayView bytes);

/**
 * Received bytes as the console shows them: one character per byte (Latin-1), control characters as
 * their visible symbols (STX as ␂, CR as ␍, DEL as ␡, NUL as ␀).
 */
QString visibleText(QByteArrayView bytes);

/**
 * Received bytes as the console shows them where they may hold Chinese text: a GBK lead byte (0x81 to
 * 0xFE) and the trail byte after it (0x40 to 0xFE but 0x7F) that GBK maps to a character show as that
 * character; every other byte shows as visibleText shows it.
 */
QString visibleGbkText(QByteArrayView bytes);

/**
 * The start-character box's text: control characters by their names in angle brackets ("⟨STX⟩",
 * "⟨ETX⟩", "⟨CR⟩", "⟨DEL⟩"), which look alike as symbols.
 */
QString namedControls(const QString& text);
/** The reverse of namedControls; symbols as visibleControls shows them are read back too. */
QString unnamedControls(const QString& text);

/** A text with its control characters made visible, as visibleText does for bytes. */
QString visibleControls(const QString& text);
/** The reverse of visibleControls: the visible symbols of control characters become the characters. */
QString rawControls(const QString& text);

/**
 * The parameter search's odometer over the item indexes of the baud, parity, data bits and stop bits
 * boxes (fastest wheel first); an index of -1 (a text that is no item) stands before the first item.
 * No value once the stop bits box stood on its last item: the search has run through.
 */
std::optional<std::array<int, 4>> nextLineCombination(std::array<int, 4> indexes,
                                                      const std::array<int, 4>& itemCounts);

/** The received lines of the console's receive area, as bytes; the usage note counts as lines too. */
class ReceiveLog final
{
public:
    void setLines(const QList<QByteArray>& lines) { m_lines = lines; }
    void append(QByteArray line) { m_lines.append(std::move(line)); }
    void clear() { m_lines.clear(); }
    qsizetype lineCount() const { return m_lines.size(); }
    const QList<QByteArray>& lines() const { return m_lines; }
    /** The whole area: lines joined by CR LF. */
    QByteArray text() const { return m_lines.join("\r\n"); }

private:
    QList<QByteArray> m_lines;
};

/** A run of a frame's bytes for the console's frame view, and the part of the frame it is, if any. */
struct FrameRun
{
    /** One character per byte, control characters as their symbols. */
    QString text;
    std::optional<FrameSpan::Part> part;

    bool operator==(const FrameRun&) const = default;
};

/** The frame's bytes cut where the parts the decoder read begin and end. */
QList<FrameRun> frameRuns(QByteArrayView bytes, const QList<FrameSpan>& spans);

/** The weights read in the last minute, oldest first, for the console's graph. */
class RecentWeights final
{
public:
    static constexpr qint64 WindowMs = 60000;
    struct Sample
    {
        QDateTime at;
        double weight = 0;
    };

    /** Adds a reading and forgets those older than the window. */
    void add(const QDateTime& at, double weight);
    void clear() { m_samples.clear(); }
    const QList<Sample>& samples() const { return m_samples; }

private:
    QList<Sample> m_samples;
};

/**
 * Whether bytes keep arriving that the console's test cannot read: true once they have arrived for
 * UnreadMs without completing a reading (silence is the console's own timer's business).
 */
class UnreadWatch final
{
public:
    static constexpr qint64 UnreadMs = 2000;

    /** Bytes arrived; `read` tells whether they completed a reading. Returns whether they are unreadable. */
    bool received(const QDateTime& now, bool read);
    void reset() { m_unreadSince = QDateTime(); }

private:
    /** Since when bytes arrive without a reading; invalid while they read. */
    QDateTime m_unreadSince;
};
