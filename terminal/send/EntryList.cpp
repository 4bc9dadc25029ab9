#include "EntryList.h"

#include <QCoreApplication>

QString OpenEntryFile(const QByteArray &file, const char *format, int version, const char *arrayKey,
    const TEntryTexts &texts, QJsonArray &items)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file, &error);
    if (document.isNull())
        return QCoreApplication::translate("TEntryList", "不是 JSON 文件（第 %1 个字节处：%2）")
            .arg(error.offset + 1)
            .arg(error.errorString());
    const QJsonObject object = document.object();
    if (object.value("format").toString() != QLatin1String(format))
        return texts.notOurs.arg(QLatin1String(format));
    const QJsonValue found = object.value("version");
    if (!found.isDouble() || found.toDouble() != version)
        return texts.otherVersion
            .arg(found.isDouble() ? QString::number(found.toDouble())
                                  : QCoreApplication::translate("TEntryList", "（无）"))
            .arg(version);
    if (!object.value(arrayKey).isArray())
        return texts.noArray;
    items = object.value(arrayKey).toArray();
    return {};
}
