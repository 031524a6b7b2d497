#pragma once

#include "change_notifier.h"
#include "shop_ad.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>

class ApiClient;

// The shop's picture ads for this run: fetched once, at the first start(), and kept. Until the answer
// is in, and whenever the fetch failed (no network, an error status, a reply of the wrong shape), the
// list is empty; nothing about ads is ever reported to the user.
class ShopAdsController : public QObject {
    Q_OBJECT
    // Bumped when the list changes, so that QML bindings over the invokables below are evaluated again.
    Q_PROPERTY(int revision READ revision NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
public:
    explicit ShopAdsController(ApiClient &api, QObject *parent = nullptr);

    // Starts the fetch the first time; later calls do nothing.
    void start();
    // Completes once the fetch has ended (at once when it has).
    QCoro::Task<void> whenLoaded();

    const QList<ShopAd> &ads() const { return m_ads; }
    bool loaded() const { return m_loaded; }
    int revision() const { return m_revision; }

    // The pictures of one slot, each {"source": url, "height": full-width height}; unknown names give none.
    Q_INVOKABLE QVariantList slotAds(const QString &placement, const QString &position) const;
    // What the header of a page grows by: the tallest ad above its heading plus 8, or 0 without one.
    Q_INVOKABLE int headerGrowth(const QString &placement) const;

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<void> fetch();

    ApiClient &m_api;
    QList<ShopAd> m_ads;
    bool m_started = false;
    bool m_loaded = false;
    int m_revision = 0;
    ChangeNotifier m_loadedChange{this};
};
