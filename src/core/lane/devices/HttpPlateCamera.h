#pragma once

#include "core/lane/LaneDevices.h"
#include "core/lane/devices/DeviceLog.h"
#include "core/lane/devices/LaneDeviceSettings.h"

#include <QHostAddress>
#include <QStringList>
#include <memory>
#include <variant>

class QHttpServer;
class QHttpServerRequest;

/** Why a push was refused: the HTTP status and the text of the answer's "error". */
struct PushRefusal
{
    int status = 400;
    QString error;
};

/**
 * Reads one camera push: a JSON object {"camera", "plate", "color", "confidence", "image"} where camera,
 * plate and confidence (0 to 1) are required, color and image (base64 of a JPEG) optional.
 */
std::variant<PlateReading, PushRefusal> readPlatePush(const QByteArray& body, const QStringList& cameras);

/**
 * The listener the plate cameras push their results to: HTTP POST on the configured address, port and
 * path. A good push is answered 200 {"ok":true} and reported through plateRead; anything else is answered
 * with an error status and {"error": "…"}, logged, and reported to nobody. Connected means listening.
 */
class HttpPlateCamera final : public PlateCamera
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HttpPlateCamera)

public:
    /** Larger bodies are refused with 413. */
    static constexpr qsizetype MaxBody = 2 * 1024 * 1024;

    HttpPlateCamera(CameraSettings settings, DeviceLog log, QObject* parent = nullptr);
    ~HttpPlateCamera() override;

    /** Listens; false with lastError() when the address is wrong or the port taken. */
    bool start() override;
    void stop() override;
    bool isConnected() const override { return m_server != nullptr; }
    QString lastError() const override { return m_error; }
    /** The port listened on (the system's choice when the settings give 0); 0 when not listening. */
    quint16 port() const { return m_port; }
    /** The address listened on; null when not listening. */
    QHostAddress listenAddress() const;

private:
    QByteArray answer(const QHttpServerRequest& request, int& status);

    CameraSettings m_settings;
    DeviceLog m_log;
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    QString m_error;
};
