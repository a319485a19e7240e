#pragma once
// Undo steps of the three patch lists, run by EHookDone.
void RestoreCodePatches();
void RestoreImportPatches();
void RestoreVmtPatches();
