/*
 * Implements Connection over the Firebird client's C API. Open builds a parameter block and
 * attaches. Each Execute or Query goes through Run: it reports to the monitor, wraps the work in
 * Guard, picks or starts a transaction, prepares the text through a 32-entry least-recently-used
 * statement cache, binds the parameters and runs the body. Guard arms the optional StatementBound
 * around the outermost call and re-arms it after each answer; a network error or an expired bound
 * makes MarkLost drop transactions, statements and the attachment. Values cross the API in XSQLDA
 * buffers: Bind writes each Value in its own type, and Read converts columns back.
 */
#include "data/Connection.h"

#include "data/FbClient.h"
#include "data/StatementBound.h"
#include "data/Win1252.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <unordered_map>

namespace data {
namespace {

// Read-write, read-committed, record-version, waiting on locks: the transaction every write and
// every non-select runs in.
constexpr char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                         isc_tpb_wait};
// A query alone runs read-only: a read-committed read-only transaction writes nothing at its start or
// commit, so the re-read after every post costs no disk write.
constexpr char kReadOnlyTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                 isc_tpb_wait};
// The 33rd distinct statement text evicts the one used least recently, freeing its server handle.
constexpr size_t kStatementCacheSize = 32;

// ISC_DATE counts days from 17 November 1858 (Julian day 2400001).
constexpr qint64 kIscDateBase = 2400001;

QDate FromIscDate(ISC_DATE d) { return QDate::fromJulianDay(d + kIscDateBase); }
ISC_DATE ToIscDate(const QDate &d) { return static_cast<ISC_DATE>(d.toJulianDay() - kIscDateBase); }
// ISC_TIME counts ten-thousandths of a second, so dividing by 10 gives milliseconds: 36 000 000
// becomes 3 600 000 ms, which is 01:00:00.
QTime FromIscTime(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t / 10)); }
ISC_TIME ToIscTime(const QTime &t) { return static_cast<ISC_TIME>(t.msecsSinceStartOfDay()) * 10; }

// Column buffers carry no alignment guarantee.
template <typename T>
T Load(const char *data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// A DPB entry is the tag, one length byte and the bytes, so ("abc") becomes tag, 3, 'a', 'b', 'c'.
QByteArray DpbString(char tag, const QByteArray &value) {
  QByteArray out;
  out.append(tag);
  out.append(static_cast<char>(value.size()));
  out.append(value);
  return out;
}

// Host part of "host:path" empty means the embedded engine: the client would read ":path" as a file
// name, so the colon goes.
// ":path" or a bare path: the embedded engine; "host:path" or "host/port:path": a server.
bool IsEmbedded(const QString &database) {
  const int colon = database.indexOf(QLatin1Char(':'));
  // A drive letter ("C:\\...") is no host.
  return colon <= 1;
}

// Only a leading colon is removed, so ":C:/db.fdb" attaches "C:/db.fdb", while "host:path" passes
// unchanged.
QByteArray AttachName(const QString &database) {
  QString name = database;
  if (name.startsWith(QLatin1Char(':'))) name.remove(0, 1);
  return name.toLocal8Bit();
}

// Owns an XSQLDA together with the column data and null indicators its sqlvar entries point into.
// The vectors must not be reassigned while a statement still uses those pointers.
struct XsqldaBuffer {
  std::vector<char> raw;
  std::vector<std::vector<char>> data;
  std::vector<short> nulls;
  XSQLDA *da() { return reinterpret_cast<XSQLDA *>(raw.data()); }

  explicit XsqldaBuffer(int n = 1) { Resize(n); }
  // Always keeps at least one sqlvar slot. Resizing clears the whole descriptor, so a describe has
  // to follow.
  void Resize(int n) {
    raw.assign(XSQLDA_LENGTH(std::max(n, 1)), 0);
    da()->version = SQLDA_VERSION1;
    da()->sqln = static_cast<ISC_SHORT>(std::max(n, 1));
  }
  // Gives every described column a buffer of its own.
  void AllocateColumns() {
    // Must run after the describe has filled sqld, sqltype and sqllen. Each buffer holds sqllen
    // bytes, plus 2 for a VARYING length prefix, plus 8 spare bytes.
    const int n = da()->sqld;
    data.assign(n, {});
    nulls.assign(n, 0);
    for (int i = 0; i < n; ++i) {
      XSQLVAR &v = da()->sqlvar[i];
      const int type = v.sqltype & ~1;
      data[i].assign(v.sqllen + (type == SQL_VARYING ? 2 : 0) + 8, 0);
      v.sqldata = data[i].data();
      v.sqlind = &nulls[i];
    }
  }
};

// Only a plain select may run read-only ("select ... with lock" or a procedure call may write).
bool IsSelect(const QString &sql) {
  // Seven characters are taken so that "select" followed by a space or newline still matches after
  // lowercasing.
  const QString head = sql.trimmed().left(7).toLower();
  return head.startsWith(QLatin1String("select")) && !sql.contains(QLatin1String("with lock"), Qt::CaseInsensitive);
}

}  // namespace

// Holds the state behind a Connection. db and the two transaction handles are 0 when absent. lru
// and cache always hold the same statements.
struct Connection::Impl {
  const FbClient *api = nullptr;
  isc_db_handle db = 0;
  isc_tr_handle explicitTx = 0;
  isc_tr_handle sharedReadTx = 0;
  StatementMonitor monitor;
  ISC_STATUS_ARRAY status{};
  ConnectionParams params;
  bool opened = false;  // Open succeeded once: Reopen has what it needs
  bool lost = false;    // the link failed and nothing has attached since
  std::function<void()> onLost;
  // Bounds the calls to a server attachment; its expiry cuts the client side of the link, so that the
  // call waiting on it returns.
  std::unique_ptr<StatementBound> bound;
  // A copy of db that the StatementBound callback reads, so cancelling never touches the Impl's
  // own handle field.
  std::atomic<isc_db_handle> boundDb{0};
  // Nesting count of Guard calls: only the outermost entry arms the bound, and only the outermost
  // exit disarms it.
  int guardDepth = 0;

  // The attachment is dead: its handles are dropped without waiting for the server.
  void MarkLost() {
    // A second failure after the drop finds db at 0 and returns at once, so onLost runs once per
    // loss.
    if (!db) return;
    // Every call here uses a discarded status vector: the link is already gone, so their errors
    // carry nothing.
    ISC_STATUS_ARRAY s{};
    if (explicitTx) api->isc_rollback_transaction(s, &explicitTx);
    explicitTx = 0;
    if (sharedReadTx) api->isc_rollback_transaction(s, &sharedReadTx);
    sharedReadTx = 0;
    for (auto &[sql, p] : lru) {
      api->isc_dsql_free_statement(s, &p->handle, DSQL_drop);
      p->handle = 0;
    }
    lru.clear();
    cache.clear();
    api->isc_detach_database(s, &db);
    db = 0;
    lost = true;
    if (onLost) onLost();
  }
  // Runs an operation on the attachment; a network failure drops it before the error goes on.
  template <typename Work>
  auto Guard(Work work) {
    struct Depth {
      Impl &impl;
      explicit Depth(Impl &i) : impl(i) {
        // The first Guard on the stack starts the bound. A nested Guard inside it leaves the
        // running bound alone.
        if (impl.guardDepth++ == 0 && impl.bound) impl.bound->Arm();
      }
      ~Depth() {
        if (--impl.guardDepth == 0 && impl.bound) impl.bound->Disarm();
      }
    } depth(*this);
    try {
      return work();
    } catch (const ENetworkError &) {
      // The attachment is dropped before the error leaves, so the caller sees Connected() false
      // and the lost handler has already run.
      MarkLost();
      throw;
    } catch (const EDatabaseError &) {
      // Whatever the cut link reported, the attachment is gone.
      if (!bound || !bound->Expired()) throw;
      MarkLost();
      throw ENetworkError("O servidor não respondeu em " + std::to_string(params.statementTimeoutSeconds) + " s");
    }
  }
  // A call returned: the server answers.
  void Answered() {
    // Restarting the bound after each answered call makes it limit the wait for one reply, not the
    // length of a whole fetch loop.
    if (bound && guardDepth > 0) bound->Arm();
  }
  void CheckAttached() const {
    // Distinguishes a link that was lost, which Reopen can restore, from a connection never opened
    // or closed on purpose.
    if (db) return;
    if (lost) throw ENetworkError("Sem conexão com o servidor");
    throw EDatabaseError("Database not connected");
  }

  struct Prepared {
    isc_stmt_handle handle = 0;
    XsqldaBuffer in, out;
    bool isSelect = false;
    std::vector<ColumnInfo> columns;
  };
  // Prepared statements by text; a refresh re-runs the same text, so it is prepared once.
  std::list<std::pair<QString, std::unique_ptr<Prepared>>> lru;
  std::unordered_map<QString, decltype(lru)::iterator> cache;

  void Check() {
    if (status[0] == 1 && status[1]) ThrowStatus(*api, status);
  }
  void Call(ISC_STATUS rc) {
    // Answered runs before the result is checked, because an error reply still proves the server
    // responds.
    Answered();
    if (rc) ThrowStatus(*api, status);
  }

  // Each call starts a new transaction on db. The caller owns the returned handle and must end it.
  isc_tr_handle Begin(bool readOnly = false) {
    isc_tr_handle tr = 0;
    const char *tpb = readOnly ? kReadOnlyTpb : kTpb;
    const auto size = static_cast<unsigned short>(readOnly ? sizeof kReadOnlyTpb : sizeof kTpb);
    Call(api->isc_start_transaction(status, &tr, 1, &db, size, tpb));
    return tr;
  }
  void EndAuto(isc_tr_handle &tr, bool commit) {
    // A statement that joined an explicit or shared transaction passes autoTx as 0, so nothing is
    // ended here for it.
    if (!tr) return;
    ISC_STATUS_ARRAY s{};
    if (commit) {
      // A failed commit is rolled back before the error is thrown, so the handle is not left open.
      if (api->isc_commit_transaction(s, &tr)) {
        api->isc_rollback_transaction(s, &tr);
        ThrowStatus(*api, s);
      }
    } else {
      api->isc_rollback_transaction(s, &tr);
    }
  }

  void FreeStatement(Prepared &p) {
    ISC_STATUS_ARRAY s{};
    if (p.handle) api->isc_dsql_free_statement(s, &p.handle, DSQL_drop);
  }

  Prepared &Prepare(const QString &sql, isc_tr_handle &tr) {
    // A cache hit moves the entry to the front of lru; splice keeps the iterator stored in cache
    // valid.
    if (auto it = cache.find(sql); it != cache.end()) {
      lru.splice(lru.begin(), lru, it->second);
      return *it->second->second;
    }
    auto p = std::make_unique<Prepared>();
    Call(api->isc_dsql_allocate_statement(status, &db, &p->handle));
    const QByteArray text = ToWin1252(sql);
    // Prepared with dialect 3 and described into a one-slot output XSQLDA. The error status is
    // copied before the handle is freed, then thrown.
    if (api->isc_dsql_prepare(status, &tr, &p->handle, 0, text.constData(), 3, p->out.da())) {
      ISC_STATUS_ARRAY keep;
      std::memcpy(keep, status, sizeof keep);
      FreeStatement(*p);
      ThrowStatus(*api, keep);
    }
    try {
      // For example, a five-column select reports sqld 5 against sqln 1: the buffer grows to five
      // slots and is described again.
      if (p->out.da()->sqld > p->out.da()->sqln) {
        p->out.Resize(p->out.da()->sqld);
        Call(api->isc_dsql_describe(status, &p->handle, 1, p->out.da()));
      }
      p->out.AllocateColumns();
      Call(api->isc_dsql_describe_bind(status, &p->handle, 1, p->in.da()));
      if (p->in.da()->sqld > p->in.da()->sqln) {
        p->in.Resize(p->in.da()->sqld);
        Call(api->isc_dsql_describe_bind(status, &p->handle, 1, p->in.da()));
      }
      char item = isc_info_sql_stmt_type, info[16];
      Call(api->isc_dsql_sql_info(status, &p->handle, 1, &item, sizeof info, info));
      // The info reply is the item byte, a two-byte length, then the type value, which is why byte
      // 3 is compared.
      p->isSelect = info[0] == isc_info_sql_stmt_type && info[3] == isc_info_sql_stmt_select;
      for (int i = 0; i < p->out.da()->sqld; ++i) {
        const XSQLVAR &v = p->out.da()->sqlvar[i];
        p->columns.push_back({QString::fromLatin1(v.aliasname, v.aliasname_length),
                              QString::fromLatin1(v.relname, v.relname_length), v.sqltype & ~1, v.sqllen,
                              -v.sqlscale});
      }
    } catch (...) {
      // A statement that fails after prepare is freed and never reaches the cache.
      FreeStatement(*p);
      throw;
    }
    // Only a statement that fully prepared is cached. Eviction runs after the insert, so the entry
    // just added is never the one dropped.
    lru.emplace_front(sql, std::move(p));
    cache[sql] = lru.begin();
    if (lru.size() > kStatementCacheSize) {
      FreeStatement(*lru.back().second);
      cache.erase(lru.back().first);
      lru.pop_back();
    }
    return *lru.front().second;
  }

  void DropCache() {
    for (auto &[sql, p] : lru) FreeStatement(*p);
    lru.clear();
    cache.clear();
  }

  // Input parameters travel in the type of our value; the server converts to the column's.
  void Bind(Prepared &p, const std::vector<Value> &params, std::vector<std::vector<char>> &storage,
            std::vector<short> &nulls, isc_tr_handle &tr) {
    XSQLDA *da = p.in.da();
    // Checked before anything is written, so a mismatch throws with the sqlvar entries untouched.
    if (static_cast<int>(params.size()) != da->sqld)
      throw EDatabaseError(QStringLiteral("Statement expects %1 parameters, %2 given")
                               .arg(da->sqld)
                               .arg(params.size())
                               .toStdString());
    // storage and nulls belong to the caller and must live until execute returns, because sqldata
    // and sqlind point into them.
    storage.assign(params.size(), {});
    nulls.assign(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) {
      XSQLVAR &v = da->sqlvar[i];
      auto &buf = storage[i];
      v.sqlind = &nulls[i];
      v.sqlscale = 0;
      auto put = [&](short type, const void *bytes, int len) {
        buf.assign(static_cast<const char *>(bytes), static_cast<const char *>(bytes) + len);
        buf.reserve(1);  // an empty text still needs a data pointer
        // Each parameter is sent as nullable (type | 1), so one indicator serves both null and
        // non-null values.
        v.sqltype = static_cast<short>(type | 1);
        v.sqllen = static_cast<short>(len);
        v.sqldata = buf.data();
      };
      std::visit(
          [&](const auto &x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Null>) {
              // A null keeps the described type and gets eight placeholder bytes. The -1 indicator
              // is what the server reads.
              put(static_cast<short>(v.sqltype & ~1), "\0\0\0\0\0\0\0\0", 8);
              nulls[i] = -1;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
              put(SQL_INT64, &x, 8);
            } else if constexpr (std::is_same_v<T, double>) {
              put(SQL_DOUBLE, &x, 8);
            } else if constexpr (std::is_same_v<T, Decimal>) {
              // A Decimal goes as its scaled integer: units 12345 with scale 2 is sent with
              // sqlscale -2, meaning 123.45.
              put(SQL_INT64, &x.units, 8);
              v.sqlscale = static_cast<short>(-x.scale);
            } else if constexpr (std::is_same_v<T, QString>) {
              const QByteArray bytes = ToWin1252(x);
              put(SQL_TEXT, bytes.constData(), static_cast<int>(bytes.size()));
            } else if constexpr (std::is_same_v<T, QDate>) {
              const ISC_DATE d = ToIscDate(x);
              put(SQL_TYPE_DATE, &d, sizeof d);
            } else if constexpr (std::is_same_v<T, QDateTime>) {
              ISC_TIMESTAMP ts{ToIscDate(x.date()), ToIscTime(x.time())};
              put(SQL_TIMESTAMP, &ts, sizeof ts);
            } else if constexpr (std::is_same_v<T, QByteArray>) {
              ISC_QUAD id{};
              isc_blob_handle blob = 0;
              // The blob is created in the statement's own transaction and written before execute,
              // so only its id is bound. 70 000 bytes go as segments of 32768, 32768 and 4464.
              Call(api->isc_create_blob2(status, &db, &tr, &blob, &id, 0, nullptr));
              for (qsizetype at = 0; at < x.size(); at += 32768) {
                const auto len = static_cast<unsigned short>(std::min<qsizetype>(32768, x.size() - at));
                Call(api->isc_put_segment(status, &blob, len, x.constData() + at));
              }
              Call(api->isc_close_blob(status, &blob));
              put(SQL_BLOB, &id, sizeof id);
            }
          },
          params[i]);
    }
  }

  Value Read(const XSQLVAR &v, isc_tr_handle &tr) {
    // The indicator is read only for nullable columns. A NOT NULL column never has its sqlind
    // checked.
    if ((v.sqltype & 1) && *v.sqlind < 0) return Null{};
    const char *d = v.sqldata;
    const int scale = -v.sqlscale;
    auto integer = [&](std::int64_t n) -> Value {
      // A column with a declared scale becomes a Decimal: SQL_LONG 12345 with sqlscale -2 reads as
      // Decimal{12345, 2}.
      if (scale > 0) return Decimal{n, scale};
      return n;
    };
    switch (v.sqltype & ~1) {
      case SQL_TEXT:
        return FromWin1252(QByteArray(d, v.sqllen));
      case SQL_VARYING:
        // A VARYING buffer starts with a two-byte length, and the text follows it.
        return FromWin1252(QByteArray(d + 2, Load<short>(d)));
      case SQL_SHORT:
        return integer(Load<short>(d));
      case SQL_LONG:
        return integer(Load<ISC_LONG>(d));
      case SQL_INT64:
        return integer(Load<ISC_INT64>(d));
      case SQL_FLOAT:
        return static_cast<double>(Load<float>(d));
      case SQL_DOUBLE:
      case SQL_D_FLOAT:
        return Load<double>(d);
      case SQL_TYPE_DATE:
        return FromIscDate(Load<ISC_DATE>(d));
      case SQL_TYPE_TIME:
        // A time alone is returned as a QDateTime on 30 December 1899.
        return QDateTime(QDate(1899, 12, 30), FromIscTime(Load<ISC_TIME>(d)));
      case SQL_TIMESTAMP: {
        const auto ts = Load<ISC_TIMESTAMP>(d);
        return QDateTime(FromIscDate(ts.timestamp_date), FromIscTime(ts.timestamp_time));
      }
      case SQL_BOOLEAN:
        return static_cast<std::int64_t>(*d != 0);
      case SQL_BLOB: {
        ISC_QUAD id = Load<ISC_QUAD>(d);
        isc_blob_handle blob = 0;
        Call(api->isc_open_blob2(status, &db, &tr, &blob, &id, 0, nullptr));
        QByteArray bytes;
        char segment[32768];
        unsigned short got = 0;
        for (;;) {
          const ISC_STATUS rc = api->isc_get_segment(status, &blob, &got, sizeof segment, segment);
          // isc_segment means only part of a segment fitted, so reading goes on. Any other nonzero
          // code, including end of blob, stops the loop.
          if (rc && rc != isc_segment) break;
          bytes.append(segment, got);
        }
        ISC_STATUS_ARRAY s{};
        api->isc_close_blob(s, &blob);
        // Subtype 1 is a text blob and is decoded like other text; any other subtype is returned
        // as raw bytes.
        if (v.sqlsubtype == 1) return FromWin1252(bytes);
        return bytes;
      }
      default:
        throw EDatabaseError(QStringLiteral("Unsupported column type %1").arg(v.sqltype & ~1).toStdString());
    }
  }

  int RowsAffected(Prepared &p) {
    char item = isc_info_sql_records, info[64];
    Call(api->isc_dsql_sql_info(status, &p.handle, 1, &item, sizeof info, info));
    // The reply nests sub-items after the item byte and its two-byte length. Each sub-item is a
    // code, a little-endian two-byte length and a little-endian count.
    if (info[0] != isc_info_sql_records) return 0;
    int total = 0;
    const char *at = info + 3;
    while (*at != isc_info_end && at < info + sizeof info - 3) {
      const char code = *at;
      const int len = static_cast<unsigned char>(at[1]) | static_cast<unsigned char>(at[2]) << 8;
      std::int64_t n = 0;
      // The bytes are read from the last to the first, so the four bytes 05 00 00 00 give 5.
      for (int i = len - 1; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(at[3 + i]);
      // Only update, delete and insert counts are added; the select count is skipped.
      if (code == isc_info_req_update_count || code == isc_info_req_delete_count ||
          code == isc_info_req_insert_count)
        total += static_cast<int>(n);
      at += 3 + len;
    }
    return total;
  }

  // Runs one statement in the explicit transaction, or in an automatic one committed at the end.
  template <typename Body>
  auto Run(const QString &sql, const std::vector<Value> &params, bool readOnly, Body body) {
    // An unattached call throws before the monitor sees it, so the trace lists only statements
    // that were sent.
    CheckAttached();
    if (monitor) monitor(sql, params);
    return Guard([&] { return RunAttached(sql, params, readOnly, body); });
  }
  template <typename Body>
  auto RunAttached(const QString &sql, const std::vector<Value> &params, bool readOnly, Body body) {
    // The explicit transaction comes first. The shared read-only one is joined only by read-only
    // queries, and anything else gets its own transaction.
    isc_tr_handle &shared = explicitTx ? explicitTx : sharedReadTx;
    const bool joins = explicitTx || (readOnly && sharedReadTx);
    isc_tr_handle autoTx = joins ? 0 : Begin(readOnly);
    isc_tr_handle &tr = joins ? shared : autoTx;
    try {
      Prepared &p = Prepare(sql, tr);
      std::vector<std::vector<char>> storage;
      std::vector<short> nulls;
      Bind(p, params, storage, nulls, tr);
      auto result = body(p, tr);
      // The automatic transaction is committed only after the body succeeds, and rolled back on
      // any throw, including a bind or prepare failure.
      EndAuto(autoTx, true);
      return result;
    } catch (...) {
      EndAuto(autoTx, false);
      throw;
    }
  }
};

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::~Connection() { Close(); }

void Connection::Open(const ConnectionParams &params) {
  // Detaches any earlier attachment and clears lost before the new parameters are built.
  Close();
  impl_->api = &LoadFbClient(params.clientLibrary);
  QByteArray dpb(1, static_cast<char>(isc_dpb_version1));
  dpb += DpbString(isc_dpb_user_name, params.userName.toLocal8Bit());
  dpb += DpbString(isc_dpb_password, params.password.toLocal8Bit());
  if (!params.roleName.isEmpty()) dpb += DpbString(isc_dpb_sql_role_name, params.roleName.toLocal8Bit());
  dpb += DpbString(isc_dpb_sql_dialect, QByteArray(1, static_cast<char>(params.sqlDialect)));
  if (!params.serverCharSet.isEmpty()) dpb += DpbString(isc_dpb_lc_ctype, params.serverCharSet.toLatin1());
  // The timeout goes as a four-byte integer in the host's byte order.
  if (params.connectTimeoutSeconds > 0) {
    // A server that takes the connection and never answers ends the attach within this bound.
    const qint32 seconds = params.connectTimeoutSeconds;
    dpb += DpbString(isc_dpb_connect_timeout,
                     QByteArray(reinterpret_cast<const char *>(&seconds), sizeof seconds));
  }
  const QByteArray name = AttachName(params.database);
  impl_->params = params;
  // Set before the attach, so Reopen can retry even after the first Open failed.
  impl_->opened = true;
  // A server that cannot be reached is a connect failure like any other, not a link lost.
  if (impl_->api->isc_attach_database(impl_->status, 0, name.constData(), &impl_->db, static_cast<short>(dpb.size()),
                                      dpb.constData()))
    throw EDatabaseError(StatusMessage(*impl_->api, impl_->status).toStdString());
  impl_->lost = false;
  // The bound is created on the first Open that asks for one against a server, and later Opens
  // keep it.
  impl_->boundDb = impl_->db;
  if (params.statementTimeoutSeconds > 0 && !IsEmbedded(params.database) && !impl_->bound) {
    Impl *impl = impl_.get();
    impl_->bound = std::make_unique<StatementBound>(std::chrono::seconds(params.statementTimeoutSeconds), [impl] {
      ISC_STATUS_ARRAY s{};
      isc_db_handle db = impl->boundDb.load();
      // Cancels the operation waiting on the attachment; Guard then sees the expired bound and
      // turns the error into ENetworkError.
      if (db) impl->api->fb_cancel_operation(s, &db, fb_cancel_abort);
    });
  }
}

void Connection::Reopen() {
  if (!impl_->opened) throw EDatabaseError("Database not connected");
  const ConnectionParams params = impl_->params;
  const bool wasLost = impl_->lost;
  try {
    Open(params);
  } catch (...) {
    // A failed reattach after a loss keeps lost set, so CheckAttached still reports ENetworkError
    // and not "not connected".
    impl_->lost = wasLost;
    throw;
  }
}

void Connection::SetLostHandler(std::function<void()> handler) { impl_->onLost = std::move(handler); }

void Connection::Create(const ConnectionParams &params, const QString &defaultCharSet) {
  Close();
  impl_->api = &LoadFbClient(params.clientLibrary);
  const QString sql = QStringLiteral("create database '%1' user '%2' password '%3' page_size 8192 default character set %4")
                          .arg(QString::fromLocal8Bit(AttachName(params.database)), params.userName,
                               params.password, defaultCharSet);
  const QByteArray text = sql.toLocal8Bit();
  isc_tr_handle tr = 0;
  // Runs against a zero db handle and transaction. On success the client leaves db attached to the
  // new database.
  impl_->Call(impl_->api->isc_dsql_execute_immediate(impl_->status, &impl_->db, &tr, 0, text.constData(),
                                                     static_cast<unsigned short>(params.sqlDialect), nullptr));
}

void Connection::Close() {
  // Cleared first, so a deliberate Close never reads as a lost link.
  impl_->lost = false;
  if (!impl_->db) return;
  // Order matters: transactions end and statements are freed while db is still attached; the
  // detach comes last.
  if (impl_->explicitTx) Rollback();
  EndSharedReads();
  impl_->DropCache();
  ISC_STATUS_ARRAY s{};
  impl_->api->isc_detach_database(s, &impl_->db);
  impl_->db = 0;
}

bool Connection::Connected() const { return impl_->db != 0; }

int Connection::Execute(const QString &sql, const std::vector<Value> &params) {
  return impl_->Run(sql, params, false, [&](Impl::Prepared &p, isc_tr_handle &tr) {
    impl_->Call(impl_->api->isc_dsql_execute(impl_->status, &tr, &p.handle, 1, p.in.da()));
    const int rows = impl_->RowsAffected(p);
    // Executing a select opens a cursor. It is closed so the cached handle can run again.
    if (p.isSelect) {
      ISC_STATUS_ARRAY s{};
      impl_->api->isc_dsql_free_statement(s, &p.handle, DSQL_close);
    }
    return rows;
  });
}

ResultSet Connection::Query(const QString &sql, const std::vector<Value> &params) {
  // Only a plain select may join the shared read-only transaction; other statements get a
  // read-write one.
  return impl_->Run(sql, params, IsSelect(sql), [&](Impl::Prepared &p, isc_tr_handle &tr) {
    ResultSet result;
    result.columns = p.columns;
    impl_->Call(impl_->api->isc_dsql_execute(impl_->status, &tr, &p.handle, 1, p.in.da()));
    // A statement that is not a select returns its columns and no rows.
    if (!p.isSelect) return result;
    XSQLDA *out = p.out.da();
    try {
      for (;;) {
        const ISC_STATUS rc = impl_->api->isc_dsql_fetch(impl_->status, &p.handle, 1, out);
        impl_->Answered();
        // Fetch returns 100 after the last row.
        if (rc == 100) break;
        if (rc) ThrowStatus(*impl_->api, impl_->status);
        std::vector<Value> row;
        row.reserve(out->sqld);
        for (int i = 0; i < out->sqld; ++i) row.push_back(impl_->Read(out->sqlvar[i], tr));
        result.rows.push_back(std::move(row));
      }
    } catch (...) {
      ISC_STATUS_ARRAY s{};
      impl_->api->isc_dsql_free_statement(s, &p.handle, DSQL_close);
      throw;
    }
    ISC_STATUS_ARRAY s{};
    impl_->api->isc_dsql_free_statement(s, &p.handle, DSQL_close);
    return result;
  });
}

void Connection::StartTransaction() {
  // Checked before attachment, so a second start throws "already active" even when not attached.
  if (impl_->explicitTx) throw EDatabaseError("Transaction already active");
  impl_->CheckAttached();
  impl_->Guard([&] { impl_->explicitTx = impl_->Begin(); });
}

void Connection::Commit() {
  if (!impl_->explicitTx) return;
  impl_->Guard([&] { impl_->Call(impl_->api->isc_commit_transaction(impl_->status, &impl_->explicitTx)); });
}

void Connection::Rollback() {
  if (!impl_->explicitTx) return;
  impl_->Guard([&] { impl_->Call(impl_->api->isc_rollback_transaction(impl_->status, &impl_->explicitTx)); });
}

bool Connection::InTransaction() const { return impl_->explicitTx != 0; }

void Connection::BeginSharedReads() {
  // Calling it again while the shared transaction is open changes nothing.
  if (impl_->sharedReadTx) return;
  impl_->CheckAttached();
  impl_->Guard([&] { impl_->sharedReadTx = impl_->Begin(true); });
}

void Connection::EndSharedReads() {
  if (!impl_->sharedReadTx) return;
  // Read only: committing writes nothing, and a failure to end it loses nothing.
  ISC_STATUS_ARRAY s{};
  // The handle is zeroed whatever both calls return, so a later BeginSharedReads starts a new
  // transaction.
  if (impl_->api->isc_commit_transaction(s, &impl_->sharedReadTx)) impl_->api->isc_rollback_transaction(s, &impl_->sharedReadTx);
  impl_->sharedReadTx = 0;
}

void Connection::SetMonitor(StatementMonitor monitor) { impl_->monitor = std::move(monitor); }

}  // namespace data
