// The compiled-in resources of the graphical program (qt/korvane.qrc): the
// embedded font ":/fonts/monospace", the dark theme's style sheet
// ":/css/korvane" and the icons under ":/icons/". They live in a static library, so the
// program registers them once at start-up, before anything reads them.
#ifndef KORVANE_QT_RESOURCES_H
#define KORVANE_QT_RESOURCES_H

/** Registers the resources; repeated calls are harmless. */
void InitKorvaneResources();

#endif // KORVANE_QT_RESOURCES_H
