#pragma once

#include "core/platform/AppError.h"

/**
 * A database statement failed; carries the database's own message and, from a database server, its
 * SQLSTATE code. `connectionLost` tells that the server could not be reached at all.
 */
class DbError final : public AppError
{
public:
    explicit DbError(const QString& text, QString code = {}, bool connectionLost = false)
        : AppError(text), m_code(std::move(code)), m_connectionLost(connectionLost)
    {}
    QString code() const { return m_code; }
    bool connectionLost() const { return m_connectionLost; }

    inline static const QString ConnectionLostMessage =
        QStringLiteral("与数据库服务器的连接已断开，本次操作没有完成，数据没有保存。"
                       "请检查网络和数据库服务器；服务器恢复后程序会自动重新连接，然后请再操作一次。");

private:
    QString m_code;
    bool m_connectionLost = false;
};

/** A text could not be converted to the type a column or setting needs. */
class ConversionError final : public AppError
{
public:
    using AppError::AppError;
};
