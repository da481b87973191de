/*
 * Opens a POSIX pseudo-terminal and owns its descriptors. open() creates, grants and unlocks the
 * master, keeps the device's path, and may hold the device open in raw mode. closeMaster() and the
 * destructor release the descriptors, and -1 marks a closed end.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PtyPair::~PtyPair()
{
    if (m_device >= 0)
        ::close(m_device);
    closeMaster();
}

QString PtyPair::open(Options options)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | (options.nonBlocking ? O_NONBLOCK : 0));
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    const char* name = ptsname(m_master);
    if (!name)
        throw std::runtime_error("the pseudo-terminal has no name");
    m_path = QString::fromLocal8Bit(name);
    if (!options.holdDevice)
        return m_path;
    m_device = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_device < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's device");
    // When tcgetattr fails, the device stays open but keeps its default, non-raw settings.
    termios t{};
    if (tcgetattr(m_device, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(m_device, TCSANOW, &t);
    }
    return m_path;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
