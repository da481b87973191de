#pragma once

#include "core/data/Catalogue.h"

#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <functional>

/**
 * The schema of a program folder: the tables and indexes of every subsystem, and the numbered steps that
 * bring a store made by an older build up to date. The data module opens each store with it.
 */
class Schema final : public StoreSchema
{
public:
    /** Current schema version of each store; opening an older one upgrades it step by step. */
    static constexpr int Version = 14;

    /** One upgrade step: what `version` added to `store`; it runs for stores older than `version`. */
    struct Step
    {
        int version;
        Store store;
        /** `from` is the version the store had before the upgrade began. */
        std::function<void(const QSqlDatabase& db, const Dialect& dialect, int from)> apply;
    };

    /** Every table except `weight`, whose columns come from `structure`. */
    static const QList<TableDef>& tables();
    /** Indexes of the searched columns of a store's tables. */
    static QStringList indexSql(Store store, const Dialect& dialect);
    /** The steps from version 2 on, in order. */
    static const QList<Step>& steps();
    /** The store's tables, indexes and its (empty) version table, in the caller's transaction. */
    static void createTables(const QSqlDatabase& db, Store store, const Dialect& dialect);

    /**
     * A new store receives every table; an older one runs the steps above its version. One transaction;
     * throws DbError, also for a store made by a newer build.
     */
    void upgrade(const QSqlDatabase& db, Store store, const Dialect& dialect) const override;
    int currentVersion() const override { return Version; }
    void checkTables(const QSqlDatabase& db, Store store, const Dialect& dialect,
                     const QString& file) const override;
};
