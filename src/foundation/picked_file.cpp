/*
 * Turns a chosen URL into a path without touching the disk.
 */
#include "picked_file.h"

QString pickedPath(const QUrl &picked)
{
    if (picked.isLocalFile())
        return picked.toLocalFile();
    return picked.scheme().isEmpty() ? picked.path() : QString();
}
