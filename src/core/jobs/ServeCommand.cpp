/*
 * Two API jobs run through CommandJob::run. `serve` reads the API settings and applies any
 * --listen override. It opens the folder, starts the webhook sender and the API service, prints
 * the base URL, and runs until a signal. `newToken` creates a token in the weighing database,
 * writes an operation log entry and prints the token once. Thrown refusals become the exit code
 * and the message on `err`.
 */
#include "core/jobs/ServeCommand.h"

#include "core/api/ApiService.h"
#include "core/api/ApiTokens.h"
#include "core/api/LiveReadings.h"
#include "core/data/DataModule.h"
#include "core/jobs/CommandJob.h"
#include "core/platform/Clock.h"
#include "core/push/WebhookSender.h"
#include "core/site/Site.h"

#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace ServeCommand {

int serve(const QString& folder, const QString& listen, QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            DataModule dm(folder);
            ApiConfig config = ApiService::readConfig(dm.iniPath());
            // An empty --listen keeps the address from the settings. A non-empty one that does not
            // parse refuses with WrongArgument (exit 2) before the folder is opened.
            if (!listen.isEmpty() && !ApiService::parseListen(listen, config.server))
                throw CommandJob::Refusal{
                    CommandJob::WrongArgument,
                    u"--listen 应写成 地址:端口（如 127.0.0.1:8600）：“%1”"_s.arg(listen)};
            CommandJob::openFolder(dm, folder);
            SystemClock clock;
            LiveReadings live;
            const std::unique_ptr<WebhookSender> pushes = WebhookSender::startFor(dm);
            // The callback captures `folder` by value, so it does not depend on the caller's
            // reference. It gives the service a newly opened module for the folder each time it is
            // called.
            ApiService api(dm, clock, live, config.server, [folder] { return Site::openedModule(folder); });
            if (const std::optional<QString> problem = api.start())
                throw CommandJob::Refusal{CommandJob::Failed, *problem};
            out << u"接口服务已启动："_s << api.baseUrl() << Qt::endl;
            // A limit of 0 means no time limit: the job serves until SIGTERM, SIGINT or SIGHUP.
            CommandJob::runUntilStopped(0);
            return 0;
        },
        err);
}

int newToken(const QString& folder, const QString& user, bool readOnly, QTextStream& out, QTextStream& err)
{
    return CommandJob::run(
        [&] {
            DataModule dm(folder);
            CommandJob::openFolder(dm, folder);
            const QString token = ApiTokens::create(dm.weightdatabase(), user, readOnly);
            // The log records the user and whether the token is read-only, never the token itself.
            dm.WriteLog(user, u"新建接口令牌"_s, readOnly ? u"只读"_s : QString());
            out << token << Qt::endl;
            return 0;
        },
        err);
}

} // namespace ServeCommand
