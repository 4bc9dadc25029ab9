#include "Language.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

namespace {

QPointer<QTranslator> installed;

} // namespace

std::optional<TLanguage> LanguageNamed(const QString &name)
{
    for (size_t i = 0; i < std::size(LanguageNames); ++i)
        if (name == QLatin1StringView(LanguageNames[i]))
            return TLanguage(i);
    return std::nullopt;
}

bool UseLanguage(TLanguage language)
{
    delete installed;
    if (language == TLanguage::Chinese)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/i18n/serialdesk_en.qm"))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

TLanguage LanguageInUse()
{
    return installed ? TLanguage::English : TLanguage::Chinese;
}
