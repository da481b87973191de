#pragma once

#include "core/lane/LaneDevices.h"
#include "core/lane/devices/DeviceLog.h"

#include <QProcess>
#include <memory>

/** The programs the voice runs; tests put stand-ins here. */
struct VoicePrograms
{
    /** Speaks the text it reads on standard input with the Mandarin voice. */
    QString speaker = QStringLiteral("espeak-ng");
    /** Plays a .wav file (ALSA's player, package alsa-utils). */
    QString player = QStringLiteral("aplay");
};

/**
 * The lane's voice: texts through espeak-ng's Mandarin voice ("espeak-ng -v cmn"), a text naming a .wav
 * file through aplay. Only one prompt sounds at a time: a new one kills the one still sounding.
 */
class EspeakVoice final : public Voice
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EspeakVoice)

public:
    EspeakVoice(VoicePrograms programs, DeviceLog log, QObject* parent = nullptr);
    ~EspeakVoice() override;

    /**
     * Finds espeak-ng. Without it the voice still starts (recordings play) but is not connected, and
     * lastError() says why in Chinese.
     */
    bool start() override;
    void stop() override;
    bool isConnected() const override { return m_running && !m_speakerPath.isEmpty(); }
    QString lastError() const override { return m_error; }
    /** Speaks or plays; an empty text only silences the one before. */
    void say(const QString& text) override;

    static bool isWavFile(const QString& text);

private:
    void silence();
    void run(const QString& program, const QStringList& arguments, const QByteArray& input);

    VoicePrograms m_programs;
    DeviceLog m_log;
    QString m_speakerPath;
    bool m_running = false;
    QString m_error;
    std::unique_ptr<QProcess> m_process;
};
