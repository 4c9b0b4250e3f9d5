// The locale bundle: the program's translation catalogues, compiled from
// qt/locale/korvane_<locale>.ts, as ":/translations/<locale>".
#include <QtGlobal>

void InitKorvaneLocaleResources();

void InitKorvaneLocaleResources()
{
    Q_INIT_RESOURCE(korvane_locale);
}
