/*
 * Loads the Firebird client shared library with dlopen, resolves each listed entry point into an
 * FbClient table of function pointers, and keeps one table per path for the rest of the process
 * behind a mutex. The other functions turn an ISC status vector into text through the loaded
 * fb_interpret and into an exception. They pick ENetworkError when the vector carries one of a set
 * of link-loss codes and EDatabaseError otherwise. They need a table that LoadFbClient returned.
 */
#include "data/FbClient.h"

#include <algorithm>
#include <iterator>

#include "data/Connection.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace data {

const FbClient &LoadFbClient(const QString &path) {
  static std::mutex mutex;
  static std::map<QString, FbClient> loaded;
  std::lock_guard lock(mutex);
  // Lookup and insert run under one lock, so threads asking for the same path share one table and
  // the library is opened once. The returned reference stays valid because std::map nodes do not
  // move on later inserts.
  if (auto it = loaded.find(path); it != loaded.end()) return it->second;

  const QByteArray file = path.isEmpty() ? QByteArray("libfbclient.so.2") : path.toLocal8Bit();
  void *handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
    throw ELibraryLoadError(QStringLiteral("Unable to load the client library %1: %2")
                                .arg(QString::fromLocal8Bit(file), QString::fromLocal8Bit(dlerror()))
                                .toStdString());
  FbClient api;
  bool complete = true;
  QString missing;
  // Every symbol is tried even after one fails, so complete ends false if any is absent and
  // missing names the last absent one. The handle is then closed and nothing is cached, so a later
  // call with the same path tries again.
  auto bind = [&](auto &slot, const char *name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
    if (!slot) {
      complete = false;
      missing = QString::fromLatin1(name);
    }
  };
#define FB_BIND(name) bind(api.name, #name);
  FB_BIND(isc_attach_database)
  FB_BIND(isc_detach_database)
  FB_BIND(isc_start_transaction)
  FB_BIND(isc_commit_transaction)
  FB_BIND(isc_rollback_transaction)
  FB_BIND(isc_dsql_allocate_statement)
  FB_BIND(isc_dsql_prepare)
  FB_BIND(isc_dsql_describe)
  FB_BIND(isc_dsql_describe_bind)
  FB_BIND(isc_dsql_execute)
  FB_BIND(isc_dsql_fetch)
  FB_BIND(isc_dsql_free_statement)
  FB_BIND(isc_dsql_sql_info)
  FB_BIND(isc_dsql_execute_immediate)
  FB_BIND(isc_open_blob2)
  FB_BIND(isc_create_blob2)
  FB_BIND(isc_get_segment)
  FB_BIND(isc_put_segment)
  FB_BIND(isc_close_blob)
  FB_BIND(fb_interpret)
  FB_BIND(fb_cancel_operation)
#undef FB_BIND
  if (!complete) {
    dlclose(handle);
    throw ELibraryLoadError(QStringLiteral("Unable to load the client library %1: entry point %2 not found")
                                .arg(QString::fromLocal8Bit(file), missing)
                                .toStdString());
  }
  return loaded.emplace(path, api).first->second;
}

QString StatusMessage(const FbClient &api, const ISC_STATUS *status) {
  QStringList lines;
  const ISC_STATUS *p = status;
  char buffer[1024];
  while (api.fb_interpret(buffer, sizeof buffer, &p) > 0) lines << QString::fromLocal8Bit(buffer);
  return lines.join(QLatin1Char('\n'));
}

bool IsNetworkFailure(const ISC_STATUS *status) {
  static const ISC_STATUS codes[] = {isc_network_error, isc_net_read_err,       isc_net_write_err,
                                     isc_lost_db_connection, isc_conn_lost,   isc_net_connect_err,
                                     isc_net_connect_listen_err, isc_shutdown, isc_att_shutdown};
  for (const ISC_STATUS *p = status; *p != isc_arg_end;) {
    const ISC_STATUS kind = *p;
    if (kind == isc_arg_gds && std::find(std::begin(codes), std::end(codes), p[1]) != std::end(codes)) return true;
    // A plain argument is a kind word plus one value; isc_arg_cstring is a kind, a length and a
    // pointer, hence the step of three.
    p += kind == isc_arg_cstring ? 3 : 2;
  }
  return false;
}

void ThrowStatus(const FbClient &api, const ISC_STATUS *status) {
  if (IsNetworkFailure(status)) throw ENetworkError(StatusMessage(api, status).toStdString());
  throw EDatabaseError(StatusMessage(api, status).toStdString());
}

}  // namespace data
