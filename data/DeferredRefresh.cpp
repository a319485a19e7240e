#include "data/DeferredRefresh.h"

namespace data {

TDeferredRefresh::TDeferredRefresh(TClientDataSet &dataset, Connection &connection)
    : dataset_(dataset), connection_(connection), afterPost_(dataset.AfterPost) {
  dataset_.AfterPost = [this](TClientDataSet &ds) {
    posted_ = true;
    recNo_ = ds.RecNo();
    // A change the server refused stays pending; the re-read refuses to run then, and says so.
    if (ds.ApplyUpdates() > 0) ds.Refresh();
  };
  connection_.BeginSharedReads();
}

TDeferredRefresh::~TDeferredRefresh() {
  dataset_.AfterPost = afterPost_;
  connection_.EndSharedReads();
}

void TDeferredRefresh::Finish() {
  connection_.EndSharedReads();
  if (posted_ && dataset_.Active() && dataset_.ChangeCount() == 0) dataset_.Refresh(recNo_);
}

}  // namespace data
