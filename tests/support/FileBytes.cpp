/*
 * Opens, transfers and closes a whole file within each call.
 */
#include "tests/support/FileBytes.h"

#include <QFile>

#include <gtest/gtest.h>

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // A failed assertion leaves only this function; the calling test goes on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}
