#pragma once
// The Firebird client library, loaded at run time from a path, with the entry points the driver uses.
#include <ibase.h>

#include <QString>

namespace data {

struct FbClient {
#define FB_ENTRY(name) decltype(&::name) name = nullptr;
  FB_ENTRY(isc_attach_database)
  FB_ENTRY(isc_detach_database)
  FB_ENTRY(isc_start_transaction)
  FB_ENTRY(isc_commit_transaction)
  FB_ENTRY(isc_rollback_transaction)
  FB_ENTRY(isc_dsql_allocate_statement)
  FB_ENTRY(isc_dsql_prepare)
  FB_ENTRY(isc_dsql_describe)
  FB_ENTRY(isc_dsql_describe_bind)
  FB_ENTRY(isc_dsql_execute)
  FB_ENTRY(isc_dsql_fetch)
  FB_ENTRY(isc_dsql_free_statement)
  FB_ENTRY(isc_dsql_sql_info)
  FB_ENTRY(isc_dsql_execute_immediate)
  FB_ENTRY(isc_open_blob2)
  FB_ENTRY(isc_create_blob2)
  FB_ENTRY(isc_get_segment)
  FB_ENTRY(isc_put_segment)
  FB_ENTRY(isc_close_blob)
  FB_ENTRY(fb_interpret)
  FB_ENTRY(fb_cancel_operation)
#undef FB_ENTRY
};

// Loads (once per path, kept for the process) the client library; empty path: libfbclient.so.2.
// Throws ELibraryLoadError.
const FbClient &LoadFbClient(const QString &path);

// Message text of a status vector; throws EDatabaseError with it.
QString StatusMessage(const FbClient &api, const ISC_STATUS *status);
// The status names a failure of the link to the server (ENetworkError when thrown).
bool IsNetworkFailure(const ISC_STATUS *status);
[[noreturn]] void ThrowStatus(const FbClient &api, const ISC_STATUS *status);

}  // namespace data
