#pragma once
// A run of posts into a written dataset without the re-read after each: every post is still applied
// (and committed) at once, the caller completes the posted row from what it already knows, and one
// re-read at the end brings what the database holds. Meanwhile the queries on the connection share
// one read-only read-committed transaction.
#include "data/ClientDataSet.h"
#include "data/Connection.h"

#include <functional>

namespace data {

class TDeferredRefresh {
 public:
  TDeferredRefresh(TClientDataSet &dataset, Connection &connection);
  ~TDeferredRefresh();  // the dataset's own after-post rule again; the shared reads end
  TDeferredRefresh(const TDeferredRefresh &) = delete;
  TDeferredRefresh &operator=(const TDeferredRefresh &) = delete;

  // Ends the run: the one re-read, when a post was applied and nothing stayed pending (a change that
  // stays pending refuses the re-read, as it did after each post). It returns to the row number the
  // last post gave, as the re-read after that post did.
  void Finish();

 private:
  TClientDataSet &dataset_;
  Connection &connection_;
  std::function<void(TClientDataSet &)> afterPost_;
  bool posted_ = false;
  int recNo_ = 0;
};

}  // namespace data
