/*
 * Turns the server's ad list into the pictures a page can show. shownAdsFromReply reads the
 * elements through ShopAd::fromJson and keeps the active ones with a picture; adsFor and
 * adSlotHeight then choose from such a list by page and position. An ad holds its placements and
 * position as text, compared with the names the enum functions give, so an unknown name is kept
 * but matches no slot. adPictureSource is a separate last step that checks an image address before
 * it is loaded.
 */
#include "shop_ad.h"

#include "json_read.h"

#include <QBuffer>
#include <QImageReader>

namespace {

std::optional<QString> optionalText(const json::object &o, std::string_view key)
{
    return JsonRead::optionalString(o, key);
}

} // namespace

ShopAd ShopAd::fromJson(const json::object &o)
{
    // "id" and "title" are not used, but a value of another kind still means a list we cannot trust.
    optionalText(o, "id");
    optionalText(o, "title");
    ShopAd ad;
    ad.imageUrl = optionalText(o, "image_url").value_or(QString());
    ad.size = optionalText(o, "size").value_or(QStringLiteral("banner"));
    // A blank position falls back to the header. The size is not trimmed: " small" matches no name
    // in height() and so gets 96.
    const QString position = optionalText(o, "position").value_or(QString()).trimmed();
    ad.position = position.isEmpty() ? QStringLiteral("header") : position;
    // A "placements" that is missing or not a list does not throw; the ad then has no page and is
    // shown nowhere.
    if (const json::value *list = JsonRead::find(o, "placements"); list && list->is_array()) {
        for (const json::value &element : list->get_array()) {
            QString name;
            // Another kind of element does not refuse the list: a number 5 is kept as the text
            // "5", which matches no page. A null leaves the name empty and is dropped.
            if (element.is_string())
                name = Json::toQString(element.get_string());
            else if (!element.is_null())
                name = Json::textFromUtf8(QByteArray::fromStdString(Json::write(element)));
            name = name.trimmed();
            if (!name.isEmpty())
                ad.placements.append(name);
        }
    }
    // A null counts as missing and keeps the default, true.
    if (const json::value *active = JsonRead::find(o, "active"); active && !active->is_null())
        ad.active = JsonRead::requireBool(o, "active");
    return ad;
}

bool ShopAd::showsOn(AdPlacement placement) const
{
    return placements.contains(adPlacementName(placement));
}

bool ShopAd::showsAt(AdPosition where) const
{
    return position == adPositionText(where);
}

int ShopAd::height() const
{
    if (size == QLatin1String("small"))
        return 72;
    if (size == QLatin1String("medium"))
        return 128;
    if (size == QLatin1String("large"))
        return 200;
    return 96;
}

QString adPlacementName(AdPlacement placement)
{
    switch (placement) {
    case AdPlacement::khata:
        return QStringLiteral("khata");
    case AdPlacement::pos:
        return QStringLiteral("pos");
    case AdPlacement::account:
        return QStringLiteral("account");
    }
    // Only a value outside the enum gets here. fromJson drops empty names, so the empty text
    // matches no ad it has read.
    return QString();
}

QString adPositionText(AdPosition position)
{
    switch (position) {
    case AdPosition::aboveHeading:
        return QStringLiteral("above_heading");
    case AdPosition::header:
        return QStringLiteral("header");
    case AdPosition::besideCustomers:
        return QStringLiteral("beside_customers");
    case AdPosition::middle:
        return QStringLiteral("middle");
    case AdPosition::bottom:
        return QStringLiteral("bottom");
    }
    return QString();
}

std::optional<AdPlacement> adPlacementFromName(const QString &name)
{
    // Searching through adPlacementName keeps each spelling in one place, but a new enum value
    // must be added to this list too or its name is not found.
    for (AdPlacement p : {AdPlacement::khata, AdPlacement::pos, AdPlacement::account})
        if (adPlacementName(p) == name)
            return p;
    return std::nullopt;
}

std::optional<AdPosition> adPositionFromText(const QString &text)
{
    for (AdPosition p : {AdPosition::aboveHeading, AdPosition::header, AdPosition::besideCustomers, AdPosition::middle,
                         AdPosition::bottom})
        if (adPositionText(p) == text)
            return p;
    return std::nullopt;
}

QList<ShopAd> shownAdsFromReply(const json::object &reply)
{
    QList<ShopAd> shown;
    const json::value *list = JsonRead::find(reply, "ads");
    if (!list)
        return shown;
    if (!list->is_array())
        JsonRead::fail("ads", "a list");
    for (const json::value &element : list->get_array()) {
        if (!element.is_object())
            continue;
        // Every element is still read, so a bad one further on refuses the list as before.
        ShopAd ad = ShopAd::fromJson(element.get_object());
        // The limit counts ads kept, not elements read: of 25 elements with 5 inactive, the 20
        // others can all be shown.
        if (ad.active && !ad.imageUrl.trimmed().isEmpty() && shown.size() < ShopAd::kMaxShown)
            shown.append(std::move(ad));
    }
    return shown;
}

QList<ShopAd> adsFor(const QList<ShopAd> &ads, AdPlacement placement, AdPosition position)
{
    QList<ShopAd> slot;
    for (const ShopAd &ad : ads)
        if (ad.showsOn(placement) && ad.showsAt(position))
            slot.append(ad);
    return slot;
}

int adSlotHeight(const QList<ShopAd> &ads, AdPlacement placement)
{
    int tallest = 0;
    for (const ShopAd &ad : ads)
        if (ad.showsOn(placement) && ad.showsAt(AdPosition::aboveHeading))
            tallest = std::max(tallest, ad.height());
    return tallest;
}

QUrl adPictureSource(const QString &imageUrl)
{
    const QString url = imageUrl.trimmed();
    if (url.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = url.indexOf(QLatin1Char(','));
        if (comma < 0)
            return QUrl();
        // Base64 takes 4 characters for every 3 bytes.
        if (url.size() - comma - 1 > (ShopAd::kMaxPictureBytes + 2) / 3 * 4)
            return QUrl();
        // The length test above allows (1048576 + 2) / 3 * 4 = 1398104 characters, which can still
        // decode to 1048578 bytes, 2 over the limit. So the exact size is tested again after
        // decoding.
        const QByteArray payload = url.mid(comma + 1).toLatin1();
        const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > ShopAd::kMaxPictureBytes)
            return QUrl();
        // Only the header is read here: the size the picture would take once decoded.
        QBuffer buffer;
        buffer.setData(decoded.decoded);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // An invalid size means the reader found no picture it knows. At 4 bytes a pixel, the
        // largest one let through, 4096 by 4096, takes 64 MiB.
        if (!size.isValid() || size.width() > ShopAd::kMaxPictureSide || size.height() > ShopAd::kMaxPictureSide)
            return QUrl();
        // Written again with a plain Base64 marker, so the image element decodes whatever the media type said.
        return QUrl(QStringLiteral("data:;base64,") + QString::fromLatin1(decoded.decoded.toBase64()));
    }
    // A plain path has no scheme, and file: or qrc: is another scheme, so both end at the empty
    // URL below.
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (address.isValid() && !address.host().isEmpty() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return address;
    return QUrl();
}
