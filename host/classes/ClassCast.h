#pragma once
// The class-testing cast: none stays none, the class or a derived one passes, anything else fails.
#include "host/classes/Exception.h"

#include <QObject>

#include <string>

[[noreturn]] void RaiseInvalidCast(const QObject* object, const QMetaObject* target);

template <class T>
T* As(QObject* object) {
  if (!object) return nullptr;
  if (T* result = qobject_cast<T*>(object)) return result;
  RaiseInvalidCast(object, &T::staticMetaObject);
}

// The same test against a class reference, for callers that hold one.
QObject* As(QObject* object, const QMetaObject* target);
