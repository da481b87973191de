/*
 * Gives the lane a voice by running an external program for each prompt: a .wav path goes to the
 * player, and any other text goes to the speaker on standard input. Each prompt owns the one
 * QProcess in m_process. say() first kills and drops the previous process, so prompts never
 * overlap, and the destructor does the same.
 */
#include "core/lane/devices/EspeakVoice.h"

#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString DeviceName = u"语音"_s;

QString findProgram(const QString& program)
{
    // A name with a slash is taken as a path and must be executable; a bare name is searched on
    // PATH. Either way, an empty result means not found.
    return program.contains(u'/') ? (QFileInfo(program).isExecutable() ? program : QString())
                                  : QStandardPaths::findExecutable(program);
}

} // namespace

EspeakVoice::EspeakVoice(VoicePrograms programs, DeviceLog log, QObject* parent)
    : Voice(parent), m_programs(std::move(programs)), m_log(std::move(log))
{}

EspeakVoice::~EspeakVoice()
{
    silence();
}

bool EspeakVoice::start()
{
    // Running is set even without the speaker, so .wav prompts still play; isConnected() stays
    // false and connectionChanged(true) is not emitted.
    m_running = true;
    m_speakerPath = findProgram(m_programs.speaker);
    if (m_speakerPath.isEmpty()) {
        m_error =
            u"找不到语音程序 %1，请安装 espeak-ng（或为每个提示指定.wav文件）"_s.arg(m_programs.speaker);
        return true;
    }
    m_error.clear();
    Q_EMIT connectionChanged(true);
    return true;
}

void EspeakVoice::stop()
{
    silence();
    // Read before m_running is cleared, so connectionChanged(false) fires only if the voice had
    // been connected.
    const bool was = isConnected();
    m_running = false;
    m_error = u"已停止"_s;
    if (was)
        Q_EMIT connectionChanged(false);
}

bool EspeakVoice::isWavFile(const QString& text)
{
    // A text with a line break is never taken as a file name, even when it ends in .wav.
    return text.endsWith(u".wav"_s, Qt::CaseInsensitive) && !text.contains(u'\n');
}

void EspeakVoice::say(const QString& text)
{
    // Silence comes before the checks, so even an ignored text or a stopped voice cuts off the
    // prompt still sounding.
    silence();
    const QString trimmed = text.trimmed();
    if (!m_running || trimmed.isEmpty())
        return;
    if (isWavFile(trimmed)) {
        if (!QFileInfo(trimmed).isFile()) {
            report(m_log, DeviceName, u"找不到语音文件 %1"_s.arg(trimmed));
            return;
        }
        // "--" ends the options, so a file name starting with a dash is still a file name.
        run(m_programs.player, {u"-q"_s, u"--"_s, trimmed}, {});
        return;
    }
    if (m_speakerPath.isEmpty()) {
        report(m_log, DeviceName, u"未能播报“%1”：%2"_s.arg(trimmed, m_error));
        return;
    }
    // The text goes in on standard input, never as an argument, so no prompt text is read as an option.
    run(m_speakerPath, {u"-v"_s, u"cmn"_s, u"--stdin"_s}, trimmed.toUtf8());
}

void EspeakVoice::run(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    // silence() has already dropped the previous process; this one lives until the next say(),
    // stop() or the destructor.
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    QProcess* process = m_process.get();
    connect(process, &QProcess::errorOccurred, this, [this, process, program](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            report(m_log, DeviceName, u"无法启动 %1：%2"_s.arg(program, process->errorString()));
    });
    m_process->start();
    // For a .wav the input is empty and nothing is written; closing the write channel gives the
    // speaker end of input, so it speaks and exits.
    m_process->write(input);
    m_process->closeWriteChannel();
}

void EspeakVoice::silence()
{
    if (!m_process)
        return;
    // Disconnected first: the kill is ours, not a failure to report.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    m_process.reset();
}
