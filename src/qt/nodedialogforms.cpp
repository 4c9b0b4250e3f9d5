// The designer forms of the node window, the options dialog, the first-run
// and overlay widgets and the help, passphrase and transaction details
// dialogs, compiled into this library: including each generated header here
// makes the build run uic on its form (so that the headers exist for the
// windows that own the forms) and compiles the form against the widgets it
// names, so a form that names a missing widget, header or slot breaks the
// build rather than the first window that uses it.
#include <qt/forms/ui_askpassphrasedialog.h>
#include <qt/forms/ui_helpmessagedialog.h>
#include <qt/forms/ui_intro.h>
#include <qt/forms/ui_modaloverlay.h>
#include <qt/forms/ui_optionsdialog.h>
#include <qt/forms/ui_rpcconsole.h>
#include <qt/forms/ui_transactiondescdialog.h>
