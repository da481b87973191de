#pragma once

class QTextStream;

namespace VersionCommand {

/** weight --version: the version and the executable's SHA-256, one per line; returns 0. */
int run(QTextStream& out);

} // namespace VersionCommand
