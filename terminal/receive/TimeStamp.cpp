#include "TimeStamp.h"

#include <QDateTime>

QString TimeStamp(int64_t msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(u"[HH:mm:ss.zzz]");
}
