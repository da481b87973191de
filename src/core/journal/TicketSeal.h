#pragma once

#include "core/data/Dialect.h"
#include "core/journal/JournalEntry.h"
#include "core/journal/JournalTrust.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

/**
 * The verifiable text a ticket carries (the ticket variable [TicketSeal], printed as a QR code). One
 * line of twelve fields separated by '|':
 *
 *   WJ1|KeyId|Seq|RecordNo|Plate|Gross|Tare|Net|TareTime|GrossTime|RestDigest|Signature
 *
 * KeyId is the fingerprint of the site key (16 hex digits), Seq the journal entry the ticket stands on
 * (the record's newest entry when it was printed), the figures are the entry's as the journal encodes
 * them (JournalEntry), RestDigest is SHA-256 of the rest of that entry and Signature the entry's
 * signature, both in base64url without padding. In Plate, '%' and '|' are written "%25" and "%7C".
 *
 * Anyone holding the site's public key checks it so: rebuild the head from the fields, hash it with
 * RestDigest as JournalEntry describes, and check the Ed25519 signature. A changed digit breaks it.
 */
namespace TicketSeal {

struct Fields
{
    QString keyId;
    qlonglong seq = 0;
    qlonglong record = 0;
    QString plate, gross, tare, net, tareTime, grossTime;
    QByteArray restDigest;
    QByteArray signature;

    QByteArray head() const;
};

QString text(const JournalEntry& entry);
std::optional<Fields> parse(const QString& text);
/** The text for the record's newest entry; empty when the record has none. */
QString textFor(const QSqlDatabase& db, const Dialect& dialect, qlonglong record);

struct Check
{
    bool valid = false;
    /** One line for each thing checked, and why it fails. */
    QStringList lines;
};

/**
 * Whether the signature holds with a key the site trusts (JournalTrust, starting at `anchor`), and
 * whether the database still holds the figures; the lines also tell when the record was flagged by the
 * cheat detectors as it was saved.
 */
Check verify(const QSqlDatabase& db, const JournalTrust::Anchor& anchor, const QString& text);

} // namespace TicketSeal
