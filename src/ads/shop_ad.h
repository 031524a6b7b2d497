#pragma once

#include "json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The pages that place ad slots, matched by name in an ad's "placements".
enum class AdPlacement { khata, pos, account };
// Where on a page a slot sits, matched by the text of an ad's "position".
enum class AdPosition { aboveHeading, header, besideCustomers, middle, bottom };

// One picture ad as the server lists it. Ads carry no link: they are pictures only.
struct ShopAd {
    static constexpr int kCompactWidth = 120;
    static constexpr int kCompactHeight = 48;
    // More ads than this are never shown: the first ones of the list are kept.
    static constexpr qsizetype kMaxShown = 20;
    // A picture sent in the list itself is shown only up to this many bytes and this many pixels a side,
    // so that one ad cannot take the memory of the whole program when it is decoded.
    static constexpr qsizetype kMaxPictureBytes = 1024 * 1024;
    static constexpr int kMaxPictureSide = 4096;

    QString imageUrl;
    QString size = QStringLiteral("banner");
    QString position = QStringLiteral("header");
    QStringList placements;
    bool active = true;

    // A value of the wrong kind in "id", "title", "image_url", "size", "position" or "active" throws
    // JsonRead::DecodeError: the whole list is then refused.
    static ShopAd fromJson(const json::object &o);

    bool showsOn(AdPlacement placement) const;
    bool showsAt(AdPosition position) const;
    // The height of a full-width slot picture: small 72, medium 128, large 200, anything else 96.
    int height() const;

    friend bool operator==(const ShopAd &, const ShopAd &) = default;
};

QString adPlacementName(AdPlacement placement);
QString adPositionText(AdPosition position);
std::optional<AdPlacement> adPlacementFromName(const QString &name);
std::optional<AdPosition> adPositionFromText(const QString &text);

// The ads to show from a "/ads" reply: active ones with a picture, in the order received, at most
// ShopAd::kMaxShown. Elements that are not objects are skipped; a value of the wrong kind throws.
QList<ShopAd> shownAdsFromReply(const json::object &reply);
// The ads of one slot, in list order.
QList<ShopAd> adsFor(const QList<ShopAd> &ads, AdPlacement placement, AdPosition position);
// The tallest ad above the heading of a page (0 without one): the page's header grows by it.
int adSlotHeight(const QList<ShopAd> &ads, AdPlacement placement);

// What an image element loads for an ad's picture: a data URL with Base64 after its first comma gives
// its bytes (the media type is not looked at) when they are a picture within ShopAd's limits; an http or
// https address is loaded from the network (the slot decodes it at its own size). Anything else (a
// broken or oversized data URL, a local file, a resource) gives an empty URL and so no picture: an
// address from the server must not reach into this machine's files.
QUrl adPictureSource(const QString &imageUrl);
