/*
 * Tests an object's class at run time against a metaobject; both casts share one throw.
 */
#include "host/classes/ClassCast.h"

// Reads the object's class name, so object must not be null.
void RaiseInvalidCast(const QObject* object, const QMetaObject* target) {
  throw EInvalidCast(std::string("Invalid class typecast: ") + object->metaObject()->className() +
                     " is not " + target->className());
}

QObject* As(QObject* object, const QMetaObject* target) {
  if (!object) return nullptr;
  if (object->metaObject()->inherits(target)) return object;
  RaiseInvalidCast(object, target);
}
