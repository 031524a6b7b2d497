/*
 * Holds the fixed table of business types and looks up a label by its key. Both functions use the
 * same list, so a type added there is offered and labelled alike.
 */
#include "business_types.h"

const QList<BusinessTypeOption> &businessTypeOptions()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const QList<BusinessTypeOption> options = {
        {QStringLiteral("kiryana"), QStringLiteral("Kiryana / General store")},
        {QStringLiteral("wholesale"), QStringLiteral("Wholesale / Distributor")},
        {QStringLiteral("restaurant"), QStringLiteral("Restaurant / Café")},
        {QStringLiteral("pharmacy"), QStringLiteral("Medical store / Pharmacy")},
        {QStringLiteral("garments"), QStringLiteral("Garments / Boutique")},
        {QStringLiteral("electronics"), QStringLiteral("Electronics / Mobile shop")},
        {QStringLiteral("hardware"), QStringLiteral("Hardware / Sanitary")},
        {QStringLiteral("salon"), QStringLiteral("Salon / Beauty parlour")},
        {QStringLiteral("workshop"), QStringLiteral("Workshop / Auto parts")},
        {QStringLiteral("services"), QStringLiteral("Services / Freelance")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    return options;
}

std::optional<QString> businessTypeLabel(const QString &key)
{
    // Trimming serves only this blank test. The comparison below uses the key as given, so "salon"
    // finds its label but " salon" finds nothing.
    if (key.trimmed().isEmpty())
        return std::nullopt;
    for (const BusinessTypeOption &option : businessTypeOptions())
        if (option.key == key)
            return option.label;
    return std::nullopt;
}
