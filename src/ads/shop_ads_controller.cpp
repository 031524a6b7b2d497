/*
 * Fetches the shop's ads once and answers the pages' questions about them. start() runs fetch(),
 * which stores the list, or an empty one after a failure, and only then wakes the waiters in
 * whenLoaded() and the bindings. slotAds() and headerGrowth() read m_ads as it stands, so before
 * that they give nothing.
 */
#include "shop_ads_controller.h"

#include "api_client.h"
#include "logging.h"

#include <QPointer>

ShopAdsController::ShopAdsController(ApiClient &api, QObject *parent)
    : QObject(parent)
    , m_api(api)
{
}

void ShopAdsController::start()
{
    if (m_started)
        return;
    m_started = true;
    fetch();
}

QCoro::Task<void> ShopAdsController::fetch()
{
    QPointer<ShopAdsController> self(this);
    QList<ShopAd> ads;
    try {
        const json::object reply = co_await m_api.listPublicAds();
        ads = shownAdsFromReply(reply);
    } catch (...) {
        // A failed fetch means no ads for this run.
        qCInfo(lcAds, "The shop ads were not fetched: %s", qPrintable(Logging::reason(std::current_exception())));
        ads.clear();
    }
    // The controller may be gone after the wait, so only locals are touched before this check.
    if (!self)
        co_return;
    m_ads = std::move(ads);
    m_loaded = true;
    ++m_revision;
    m_loadedChange.notify();
    Q_EMIT stateChanged();
}

QCoro::Task<void> ShopAdsController::whenLoaded()
{
    start();
    QPointer<ShopAdsController> self(this);
    // self is tested first, because m_loaded cannot be read once the controller is destroyed
    // during the wait.
    while (self && !m_loaded)
        co_await m_loadedChange.wait();
}

QVariantList ShopAdsController::slotAds(const QString &placement, const QString &position) const
{
    QVariantList list;
    const std::optional<AdPlacement> page = adPlacementFromName(placement);
    const std::optional<AdPosition> where = adPositionFromText(position);
    if (!page || !where)
        return list;
    for (const ShopAd &ad : adsFor(m_ads, *page, *where))
        list.append(QVariantMap{{QStringLiteral("source"), adPictureSource(ad.imageUrl)},
                                {QStringLiteral("height"), ad.height()}});
    return list;
}

int ShopAdsController::headerGrowth(const QString &placement) const
{
    const std::optional<AdPlacement> page = adPlacementFromName(placement);
    const int tallest = page ? adSlotHeight(m_ads, *page) : 0;
    // A small ad of 72 makes the header grow by 80.
    return tallest > 0 ? tallest + 8 : 0;
}
