#include "core/site/BackgroundApi.h"

#include "core/api/ApiService.h"
#include "core/data/DataModule.h"
#include "core/platform/Clock.h"
#include "core/site/Site.h"

#include <QEventLoop>

BackgroundApi::BackgroundApi(QString folder, LiveReadings& live, ApiServerSettings settings)
    : m_folder(std::move(folder)), m_live(live), m_settings(std::move(settings))
{}

BackgroundApi::~BackgroundApi()
{
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
}

std::optional<QString> BackgroundApi::start()
{
    m_thread.reset(QThread::create([this] { serve(); }));
    m_thread->start();
    m_ready.acquire();
    return m_problem;
}

void BackgroundApi::serve()
{
    DataModule dm(m_folder);
    if (const QString problem = Site::openOrExplain(dm, m_folder); !problem.isEmpty()) {
        m_problem = problem;
        m_ready.release();
        return;
    }
    SystemClock clock;
    ApiService api(dm, clock, m_live, m_settings, [folder = m_folder] { return Site::openedModule(folder); });
    m_problem = api.start();
    m_ready.release();
    if (m_problem)
        return;
    // Left when the thread is told to quit.
    QEventLoop loop;
    loop.exec();
}
