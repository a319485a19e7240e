#pragma once
// The one-line file of the suite folder that names the folder of the database client library.
#include <QString>

// $VELTRANO_DIR, or /opt/veltrano; with a trailing '/'.
QString SuiteFolder();

// Full path of the client library named by suiteFolder + "CaminhoGDS.txt", or empty (file missing,
// empty first line): only the first line's first 100 characters count; a separator is added when the
// line lacks one and has room, then the library's file name. A file that exists but cannot be read
// raises EInOutError.
QString ReadClientLibraryPathFile(const QString &suiteFolder = SuiteFolder());
