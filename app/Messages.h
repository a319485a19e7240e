#pragma once
// Every box the program shows to the user goes through here, with the suite's exact texts.
#include <QString>

// "Contorle de Estoque": the application title, caption of every information box.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);

// Information box: the application title, information icon, one OK button.
void ShowMessage(const QString &text);
// Error box titled with the application title: what the general error handler shows.
void ShowApplicationError(const QString &text);
// Error box titled "Error" with the error icon and one OK button.
void ShowErrorBox(const QString &text);
// Confirmation titled "Confirm" with the question icon; true for Yes.
bool ConfirmYesNo(const QString &text);
// Confirmation titled "Confirm" with OK and Cancel; true for OK.
bool ConfirmOkCancel(const QString &text);
