#pragma once
// The rows of the detailed dialog's list pages, made here in the faulting process from its stack
// list, thread copy, module registry and process list, as the protocol carries them.
#include <vector>

#include "crash/capture/ExceptionDialog.h"
#include "crash/delivery/DialogProtocol.h"
#include "crash/report/ListRows.h"

TDialogRow ToDialogRow(const TListRow &row);
std::vector<TDialogRow> ToDialogRows(const std::vector<TListRow> &rows);

// The call-stack, module and (with LogOptions bit 4) process rows of the exception in course.
void FillPageRows(const TDialogRequest &request, TDialogPages &pages);
