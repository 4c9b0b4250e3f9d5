/*
 * Links Qt's compiled-in korvane resource collection into the running program.
 */
#include <qt/resources.h>

#include <QtGlobal>

void InitKorvaneResources()
{
    Q_INIT_RESOURCE(korvane);
}
