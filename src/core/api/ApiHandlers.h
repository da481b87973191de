#pragma once

#include "core/api/HttpMessage.h"

class Clock;
class DataModule;
class LiveReadings;
struct ApiCaller;

/** A request the API refuses: the status and the Chinese text of {"error": …}. */
struct ApiRefusal
{
    int status;
    QString text;
};

/**
 * The answers of the API's paths, each through the core classes of its window. Bad input throws
 * ApiRefusal (400, or 404 for what does not exist); the database's failures throw DbError.
 */
namespace ApiHandlers {

struct Call
{
    DataModule& dm;
    const Clock& clock;
    LiveReadings& live;
    const HttpRequest& request;
    const ApiCaller& caller;
};

/** The query window's result and totals, a page of records newest first. */
HttpResponse records(const Call& call);
/** One record with its journal entries and its stills. */
HttpResponse record(const Call& call, qint64 id);
/** The record's ticket as a PDF, with the default ticket or a template of the folder's ticket folder. */
HttpResponse ticket(const Call& call, qint64 id);
/** The summary window's groups and total. */
HttpResponse summary(const Call& call);
/** Every station's current reading. */
HttpResponse live(const Call& call);
/** The journal's verification, a page of its findings. */
HttpResponse verify(const Call& call);
/** The OpenAPI document of the API. */
HttpResponse openApi();

/** A page of the orders, newest first, filtered by status, plate and creation time. */
HttpResponse orders(const Call& call);
HttpResponse addOrder(const Call& call);
HttpResponse order(const Call& call, qint64 id);
HttpResponse cancelOrder(const Call& call, qint64 id);

} // namespace ApiHandlers
