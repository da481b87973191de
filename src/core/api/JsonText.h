#pragma once

#include <QByteArray>
#include <QJsonValue>

/**
 * JSON text of the API: compact UTF-8, integers as integers and every other number with two decimals
 * (weights, amounts), which QJsonDocument cannot write.
 */
namespace JsonText {

QByteArray write(const QJsonValue& value);

} // namespace JsonText
