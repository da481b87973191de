#pragma once

#include "core/data/Dialect.h"

#include <QString>
#include <optional>

class QSqlDatabase;

/**
 * Where a program folder keeps its data: `[Database]` of Option.ini. SQLite (the default) uses the two
 * files of the folder; PostgreSQL names a server and database, or one service of libpq's service file.
 * No password is ever kept here: libpq reads it from its password file or PGPASSWORD.
 */
struct DatabaseSettings
{
    inline static const QString Section = QStringLiteral("Database");

    Dialect::Engine engine = Dialect::Engine::SQLite;
    QString host;
    int port = 5432;
    QString name;
    QString user;
    QString service;

    static DatabaseSettings read(const QString& iniPath);
    /** Writes the section; for SQLite only the driver. Throws DbError when the file cannot be saved. */
    void write(const QString& iniPath) const;
    /**
     * Reads `postgresql://USER@HOST:PORT/NAME` (user and port may be left out; a password in the
     * address is refused, as it would end up in the settings file). Returns the reason when it cannot.
     */
    static std::optional<DatabaseSettings> fromUrl(const QString& url, QString* problem);
    bool isPostgreSql() const { return engine == Dialect::Engine::PostgreSQL; }
    /** "user@host:port/name" or "service=…", for messages and the connection window. */
    QString describe() const;
    /** The message for a connection with these settings that did not open: on a server, naming it. */
    QString connectionFailure(const QString& reason) const;
    /** Sets the connection parameters of a QPSQL connection (nothing for SQLite). */
    void applyTo(QSqlDatabase& db) const;

    struct Probe
    {
        bool ok = false;
        /** The server's version text when it answered, else the reason it did not. */
        QString text;
        qint64 milliseconds = 0;
    };
    /** Opens a separate connection with these settings, asks the server's version and closes it. */
    Probe probe() const;
};
