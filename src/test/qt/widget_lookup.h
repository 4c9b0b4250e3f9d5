// Finding a form's widget by its object name, as the GUI tests reach what
// they drive and read: a missing widget fails the test where it is looked
// up, naming it, instead of later through a null pointer.
#ifndef KORVANE_TEST_QT_WIDGET_LOOKUP_H
#define KORVANE_TEST_QT_WIDGET_LOOKUP_H

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

/** The child of parent of type T with that object name; null, and a
 *  failure, when there is none. */
template <typename T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

#endif // KORVANE_TEST_QT_WIDGET_LOOKUP_H
