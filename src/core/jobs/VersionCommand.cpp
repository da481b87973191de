/*
 * Prints the program's version and the SHA-256 of its executable, one per line, and returns 0.
 */
#include "core/jobs/VersionCommand.h"

#include "core/journal/SoftwareIdentity.h"

#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace VersionCommand {

int run(QTextStream& out)
{
    out << u"weight "_s << SoftwareIdentity::version() << Qt::endl;
    out << u"SHA-256 "_s << SoftwareIdentity::executableHash() << Qt::endl;
    return 0;
}

} // namespace VersionCommand
