#pragma once
// A file's bytes for a test: read whole (empty when it cannot be read), or written whole with a
// test failure when it cannot be.
#include <QByteArray>
#include <QString>

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);
