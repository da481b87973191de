#pragma once

#include "core/lane/Lane.h"

#include <QList>

class DataModule;
struct TableDef;

/** The lane event table: one row per change of a lane's state. */
namespace LaneEvents {

inline const QString Table = QStringLiteral("LaneEvent");
/** The journal's event for a lane's change of state. */
inline const QString JournalEvent = QStringLiteral("无人值守");

TableDef table();
QStringList indexSql();
/** Appends the event. Throws DbError. */
void write(DataModule& dm, const LaneEvent& event);
/** The newest `count` events (of every lane when `lane` is empty), newest first. Throws DbError. */
QList<LaneEvent> recent(DataModule& dm, int count, const QString& lane = {});

} // namespace LaneEvents
