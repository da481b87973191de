#pragma once

#include <QString>

/** Which software runs: the program's version and the SHA-256 of its executable file. */
namespace SoftwareIdentity {

QString version();
/** SHA-256 of the running executable (hex); empty when the file cannot be read. */
QString executableHash();
/** "版本 V，程序文件 SHA-256 H", as the journal and the about box show it. */
QString describe();

} // namespace SoftwareIdentity
