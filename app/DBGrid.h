#pragma once
// The stock-taking grid over the rows of the current inventory.
#include <QTableView>

class TDBGrid : public QTableView {
 public:
  explicit TDBGrid(QWidget *parent = nullptr);

  // True while a row is being edited: Esc then cancels the edit instead of pressing the cancel button.
  virtual bool WantsEscape() const { return false; }
};
