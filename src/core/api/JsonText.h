#pragma once

#include <QByteArray>
#include <QJsonValue>

/**
 * JSON text of the API: compact UTF-8, weights and amounts as numbers with two decimals ("20000.00"),
 * which QJsonDocument cannot write (it keeps no difference between 20000 and 20000.00).
 */
namespace JsonText {

/** A weight or an amount, written with two decimals; only write() reads it. */
QJsonValue weight(double value);
QByteArray write(const QJsonValue& value);
/**
 * The first name that occurs twice in one object of a well-formed JSON text (the parser keeps the last
 * silently, so a client and the server would read different requests); empty when there is none.
 */
QString duplicateName(const QByteArray& json);

} // namespace JsonText
