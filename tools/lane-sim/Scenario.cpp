/*
 * Turns scenario text into a Scenario, one line at a time. The first word of each non-blank line
 * picks set, truck or push, and the KEY=VALUE words after it go to setTiming, setTruck or
 * parsePush. Every failed check calls refuse, which throws std::invalid_argument. parseScenario
 * catches it and rethrows with the line number in front, so the caller gets one message naming
 * both the line and the fault. Keys are compared in lower case; values are kept as written.
 */
#include "Scenario.h"

#include <QStringList>
#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void refuse(const QString& text)
{
    throw std::invalid_argument(text.toStdString());
}

// Accepts any finite number of at least 0, so "0" and "2.5" pass while negative and non-finite
// values are refused.
double seconds(const QString& key, const QString& value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0)
        refuse(u"%1 wants seconds (a number of at least 0), not \"%2\""_s.arg(key, value));
    return v;
}

// Like seconds, but 0 is refused too, so a weight or a jump is always positive.
double kilograms(const QString& key, const QString& value)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        refuse(u"%1 wants kilograms above 0, not \"%2\""_s.arg(key, value));
    return v;
}

void setTiming(Scenario& s, const QString& key, const QString& value)
{
    // Any key other than these is refused, so a misspelt setting stops the parse instead of being
    // ignored. stuck accepts only the words entry and exit.
    if (key == u"drive"_s)
        s.drive = seconds(key, value);
    else if (key == u"open"_s)
        s.open = seconds(key, value);
    else if (key == u"close"_s)
        s.close = seconds(key, value);
    else if (key == u"patience"_s)
        s.patience = seconds(key, value);
    else if (key == u"gap"_s)
        s.gap = seconds(key, value);
    else if (key == u"stuck"_s && (value == u"entry"_s || value == u"exit"_s))
        s.stuck = value;
    else if (key == u"stuck"_s)
        refuse(u"stuck wants entry or exit, not \"%1\""_s.arg(value));
    else
        refuse(u"unknown setting %1"_s.arg(key));
}

/** jump[:KG[@S]]: 300 kg after 4 s by default. */
void setJump(Truck& t, const QString& amount)
{
    // section splits at the first '@': "500@2" means 500 kg after 2 s, "500" keeps the default
    // jumpAfter, and both "" and "@2" use 300 kg.
    const QString kg = amount.section(u'@', 0, 0);
    const QString after = amount.section(u'@', 1);
    t.jump = kg.isEmpty() ? 300 : kilograms(u"jump"_s, kg);
    if (!after.isEmpty())
        t.jumpAfter = seconds(u"jump"_s, after);
}

void setMisbehaviour(Truck& t, const QString& value)
{
    // Words are separated by commas, and empty ones are skipped. Each word is KIND or KIND:AMOUNT,
    // split at the first colon. half and unknown take no amount, so "half:1" is refused. early
    // alone means 2 seconds. A later word of the same kind overwrites an earlier one.
    for (const QString& word : value.split(u',', Qt::SkipEmptyParts)) {
        const QString kind = word.section(u':', 0, 0);
        const QString amount = word.section(u':', 1);
        if (kind == u"half"_s && amount.isEmpty())
            t.halfOff = true;
        else if (kind == u"unknown"_s && amount.isEmpty())
            t.unknown = true;
        else if (kind == u"early"_s)
            t.leaveEarly = amount.isEmpty() ? 2 : seconds(u"early"_s, amount);
        else if (kind == u"jump"_s)
            setJump(t, amount);
        else
            refuse(u"unknown misbehaviour %1 (half, early[:S], unknown, jump[:KG[@S]])"_s.arg(word));
    }
}

void setTruck(Truck& t, const QString& key, const QString& value)
{
    if (key == u"at"_s) {
        t.at = seconds(key, value);
    } else if (key == u"plate"_s) {
        t.plate = value;
    } else if (key == u"color"_s) {
        t.color = value;
    } else if (key == u"confidence"_s) {
        bool ok = false;
        t.confidence = value.toDouble(&ok);
        // The range 0 to 1 includes both ends.
        if (!ok || t.confidence < 0 || t.confidence > 1)
            refuse(u"confidence wants 0 to 1, not \"%1\""_s.arg(value));
    } else if (key == u"card"_s) {
        t.card = value;
    } else if (key == u"weights"_s) {
        // Each comma-separated weight adds one pass. A second weights key adds more passes instead
        // of replacing the first ones.
        for (const QString& w : value.split(u',', Qt::SkipEmptyParts))
            t.weights.append(kilograms(key, w));
    } else if (key == u"away"_s) {
        t.away = seconds(key, value);
    } else if (key == u"stay"_s) {
        t.stay = seconds(key, value);
    } else if (key == u"tailgate"_s) {
        t.tailgate = value;
    } else if (key == u"tailgatestay"_s) {
        t.tailgateStay = seconds(key, value);
    } else if (key == u"picture"_s) {
        // Only "1" or "yes" turns pictures on; any other value, "true" included, leaves them off.
        t.picture = value == u"1"_s || value == u"yes"_s;
    } else if (key == u"misbehave"_s) {
        setMisbehaviour(t, value);
    } else {
        refuse(u"unknown truck field %1"_s.arg(key));
    }
}

/** The KEY=VALUE words after the line's first word. */
QList<std::pair<QString, QString>> fields(const QStringList& words)
{
    QList<std::pair<QString, QString>> out;
    for (qsizetype i = 1; i < words.size(); ++i) {
        // A word with no '=' or with '=' first is refused, so keys are never empty. The value may
        // be empty or hold more '=' signs: "Plate=AB=1" gives ("plate", "AB=1").
        const qsizetype eq = words[i].indexOf(u'=');
        if (eq <= 0)
            refuse(u"\"%1\" is not KEY=VALUE"_s.arg(words[i]));
        out.append({words[i].left(eq).toLower(), words[i].mid(eq + 1)});
    }
    return out;
}

void checkTruck(const Truck& t)
{
    // Runs on the finished truck, because its fields may come in any order. It needs a plate or a
    // card to be identified, and at least one weight, since each weight is one pass.
    if (t.plate.isEmpty() && t.card.isEmpty())
        refuse(u"a truck needs a plate or a card"_s);
    if (t.weights.isEmpty())
        refuse(u"a truck needs weights=KG[,KG]"_s);
    for (const QChar c : t.plate + t.card)
        if (c.isSpace())
            refuse(u"plates and cards hold no blanks"_s);
}

Scenario::Push parsePush(const QList<std::pair<QString, QString>>& fields)
{
    Scenario::Push push;
    for (const auto& [key, value] : fields) {
        if (key == u"at"_s)
            push.at = seconds(key, value);
        else if (key == u"plate"_s)
            push.plate = value;
        else
            refuse(u"unknown push field %1"_s.arg(key));
    }
    // at may be left out and then defaults to 0, but the plate is required.
    if (push.plate.isEmpty())
        refuse(u"a push needs plate=P"_s);
    return push;
}

} // namespace

Scenario parseScenario(const QString& text)
{
    Scenario s;
    // Counts every physical line, blank and comment lines included, so messages match the file's
    // own numbering. Text from '#' on is dropped before trimming.
    int number = 0;
    for (const QString& raw : text.split(u'\n')) {
        ++number;
        const QString line = raw.section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        try {
            // simplified collapses runs of whitespace, tabs included, into single spaces, so the
            // split yields no empty words. The verb is case-insensitive.
            const QStringList words = line.simplified().split(u' ');
            const QString verb = words[0].toLower();
            if (verb == u"set"_s) {
                for (const auto& [key, value] : fields(words))
                    setTiming(s, key, value);
            } else if (verb == u"truck"_s) {
                Truck t;
                // Counts only trucks, from 1, so set and push lines do not shift the numbers.
                t.number = int(s.trucks.size()) + 1;
                for (const auto& [key, value] : fields(words))
                    setTruck(t, key, value);
                checkTruck(t);
                s.trucks.append(t);
            } else if (verb == u"push"_s) {
                s.pushes.append(parsePush(fields(words)));
            } else {
                refuse(u"a line starts with \"set\", \"truck\" or \"push\", not \"%1\""_s.arg(words[0]));
            }
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("line " + std::to_string(number) + ": " + e.what());
        }
    }
    return s;
}
