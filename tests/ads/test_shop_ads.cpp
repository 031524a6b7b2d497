/*
 * Tests the ads path from reply text to what a screen slot shows. JSON is decoded into a list of
 * ads, the list is filtered by placement and position, each picture address is turned into a
 * source or refused, and the controller ties these together around one HTTP request. The first
 * tests call the free functions directly; the last two run the controller against a local server
 * with a fixed reply. A failed or refused reply ends as loaded with no ads.
 */
#include "api_client.h"
#include "canned_http_server.h"
#include "json_read.h"
#include "shop_ad.h"
#include "shop_ads_controller.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include "test_support.h"

// Reading the ads list strictly, choosing what each slot shows, and the one fetch per run against
// canned server replies.
class ShopAdsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheList_data();
    void readsTheList();
    void slotsAndHeights();
    void pictureSources_data();
    void pictureSources();
    void fetchesOnceAndKeepsTheList();
    void failedFetchLeavesNoAds_data();
    void failedFetchLeavesNoAds();
};

namespace {
const QByteArray kPng = "iVBORw0KGgo="; // any Base64 will do for the list itself

// A real picture of that size as PNG, in Base64.
QByteArray pngBase64(int width, int height, qsizetype padding = 0)
{
    // One bit per pixel keeps even the widest test picture small, so the rows for the side limits
    // do not also run into the limit on bytes.
    QImage image(width, height, QImage::Format_Mono);
    // A new QImage holds undefined pixels. Filling it makes equal sizes give equal PNG bytes,
    // which the byte-limit row needs when it works out its padding from a separate call.
    image.fill(0);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The zeros go after the end of the PNG data, so they raise the byte count without changing
    // the picture or its size.
    return (buffer.data() + QByteArray(padding, '\0')).toBase64();
}

QList<ShopAd> read(const QByteArray &text)
{
    // Text that is not a JSON object throws the same error as a badly typed ad, so a malformed row
    // counts as refused and does not crash the test.
    const std::optional<json::value> parsed = Json::parse(Json::view(text));
    if (!parsed || !parsed->is_object())
        throw JsonRead::DecodeError("not an object");
    return shownAdsFromReply(parsed->get_object());
}
} // namespace

void ShopAdsTest::readsTheList_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("refused");
    // Each shown ad as "position|size|placements".
    QTest::addColumn<QStringList>("shown");

    // Only image_url is given, so the position falls back to header, the size to banner, and the
    // placements are empty.
    QTest::newRow("defaults") << QByteArray(R"({"ads":[{"image_url":"https://x/a.png"}]})") << false
                              << QStringList{"header|banner|"};
    QTest::newRow("blank position is the header, trimmed otherwise")
        << QByteArray(
               R"({"ads":[{"image_url":"u","position":"  "},{"image_url":"u","position":" middle ","size":"large"}]})")
        << false << QStringList{"header|banner|", "middle|large|"};
    // Placements are read leniently, unlike the other fields: " khata " is trimmed, "" is dropped
    // and the number 7 becomes the text "7".
    QTest::newRow("placements as text, blanks dropped")
        << QByteArray(R"({"ads":[{"image_url":"u","placements":[" khata ","",7,"pos"]}]})") << false
        << QStringList{"header|banner|khata,7,pos"};
    // Of four elements only the last is shown: the first is inactive, the second has a blank
    // address and the third has none.
    QTest::newRow("inactive and pictureless dropped")
        << QByteArray(
               R"({"ads":[{"image_url":"a","active":false},{"image_url":"  "},{},{"image_url":"b","active":true}]})")
        << false << QStringList{"header|banner|"};
    // An element that is no object is skipped, whereas an object with a field of the wrong type,
    // as in the rows further down, refuses the whole list.
    QTest::newRow("elements that are not objects skipped")
        << QByteArray(R"({"ads":[3,"x",null,{"image_url":"b"}]})") << false << QStringList{"header|banner|"};
    QTest::newRow("no list") << QByteArray(R"({})") << false << QStringList{};
    QTest::newRow("id as a number") << QByteArray(R"({"ads":[{"id":5,"image_url":"b"}]})") << true << QStringList{};
    QTest::newRow("title as a list") << QByteArray(R"({"ads":[{"title":[],"image_url":"b"}]})") << true
                                     << QStringList{};
    QTest::newRow("image_url as a number") << QByteArray(R"({"ads":[{"image_url":1}]})") << true << QStringList{};
    QTest::newRow("size as a number") << QByteArray(R"({"ads":[{"image_url":"b","size":2}]})") << true << QStringList{};
    QTest::newRow("position as a bool") << QByteArray(R"({"ads":[{"image_url":"b","position":true}]})") << true
                                        << QStringList{};
    QTest::newRow("active as text") << QByteArray(R"({"ads":[{"image_url":"b","active":"yes"}]})") << true
                                    << QStringList{};
    QTest::newRow("a bad ad after good ones refuses all")
        << QByteArray(R"({"ads":[{"image_url":"a"},{"image_url":"b","id":{}}]})") << true << QStringList{};
    QTest::newRow("ads not a list") << QByteArray(R"({"ads":{}})") << true << QStringList{};
    // Makes kMaxShown + 6 ads in all. The first is small and the rest take the default size, so
    // the expected list shows that the cut keeps the front of the list.
    QByteArray many = R"({"image_url":"u","size":"small"})";
    for (int i = 0; i < ShopAd::kMaxShown + 5; ++i)
        many += R"(,{"image_url":"u"})";
    QStringList firstShown{"header|small|"};
    while (firstShown.size() < ShopAd::kMaxShown)
        firstShown << "header|banner|";
    QTest::newRow("more ads than shown: the first ones") << "{\"ads\":[" + many + "]}" << false << firstShown;
    // The bad ad would be cut off anyway, so its refusal shows that the types are checked before
    // the list is shortened.
    QTest::newRow("a bad ad past the shown ones still refuses all")
        << "{\"ads\":[" + many + R"(,{"image_url":"b","id":{}}]})" << true << QStringList{};
}

void ShopAdsTest::readsTheList()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, refused);
    QFETCH(QStringList, shown);
    try {
        const QList<ShopAd> ads = read(reply);
        QVERIFY(!refused);
        QStringList got;
        for (const ShopAd &ad : ads)
            got.append(ad.position + '|' + ad.size + '|' + ad.placements.join(','));
        QCOMPARE(got, shown);
    } catch (const JsonRead::DecodeError &) {
        // Only a decode error counts as a refusal; any other exception leaves the test and fails
        // it.
        QVERIFY(refused);
    }
}

void ShopAdsTest::slotsAndHeights()
{
    const QList<ShopAd> ads = read(R"({"ads":[
        {"image_url":"a","placements":["account"],"position":"above_heading","size":"large"},
        {"image_url":"b","placements":["account","khata"],"position":"above_heading","size":"small"},
        {"image_url":"c","placements":["khata"]},
        {"image_url":"d","placements":["khata"],"size":"medium"},
        {"image_url":"e"}]})");
    // Ads in one slot share its height and do not add up: account has a large ad of 200 and a
    // small one of 72, and gets 200.
    QCOMPARE(adSlotHeight(ads, AdPlacement::account), 200);
    // Only ads above the heading count. Ads c and d are taller, at 96 and 128, but sit in the
    // header, so khata gets the 72 of ad b.
    QCOMPARE(adSlotHeight(ads, AdPlacement::khata), 72);
    QCOMPARE(adSlotHeight(ads, AdPlacement::pos), 0);

    // Two ads for one slot, in list order; an ad without placements shows nowhere.
    const QList<ShopAd> header = adsFor(ads, AdPlacement::khata, AdPosition::header);
    QCOMPARE(header.size(), 2);
    QCOMPARE(header.at(0).imageUrl, QStringLiteral("c"));
    // Ad c has no size and is a banner, 96 high; d is medium, 128 high.
    QCOMPARE(header.at(0).height(), 96);
    QCOMPARE(header.at(1).height(), 128);
    QVERIFY(adsFor(ads, AdPlacement::pos, AdPosition::header).isEmpty());

    ApiClient api(QStringLiteral("http://127.0.0.1:9/api/v1"));
    // Never started, so no request is sent and the growth is that of an empty list.
    ShopAdsController controller(api);
    QCOMPARE(controller.headerGrowth(QStringLiteral("account")), 0);
}

void ShopAdsTest::pictureSources_data()
{
    QTest::addColumn<QString>("imageUrl");
    QTest::addColumn<QString>("source");
    const QString png = QString::fromLatin1(pngBase64(960, 192));
    // The payload is taken as Base64 even without the marker, and the result drops the stated
    // media type, so the picture's own bytes decide what it is.
    QTest::newRow("data URL, media type ignored")
        << QStringLiteral("data:text/plain,") + png << QStringLiteral("data:;base64,") + png;
    QTest::newRow("data URL with base64 marker")
        << QStringLiteral("data:image/png;base64,") + png << QStringLiteral("data:;base64,") + png;
    QTest::newRow("data URL that is no picture")
        << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(kPng) << QString();
    QTest::newRow("picture wider than the limit")
        << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBase64(ShopAd::kMaxPictureSide + 1, 1))
        << QString();
    QTest::newRow("picture taller than the limit")
        << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBase64(1, ShopAd::kMaxPictureSide + 1))
        << QString();
    // Used only for its decoded size, to land one byte over the limit. If the PNG were 70 bytes,
    // the padding would be the limit minus 69, and 70 more bytes make the limit plus one.
    const QByteArray atTheLimit = pngBase64(8, 8);
    QTest::newRow("picture of more bytes than the limit")
        << QStringLiteral("data:image/png;base64,") +
               QString::fromLatin1(
                   pngBase64(8, 8, ShopAd::kMaxPictureBytes - QByteArray::fromBase64(atTheLimit).size() + 1))
        << QString();
    QTest::newRow("data URL, not Base64") << QStringLiteral("data:image/png;base64,@@@") << QString();
    QTest::newRow("data URL without a comma") << QStringLiteral("data:image/png") << QString();
    QTest::newRow("https") << QStringLiteral("https://ads.example/a.png")
                           << QStringLiteral("https://ads.example/a.png");
    QTest::newRow("http") << QStringLiteral(" http://127.0.0.1:8/a.png ") << QStringLiteral("http://127.0.0.1:8/a.png");
    // Local files, plain paths and resources all give an empty source, so a served ad can show
    // only embedded or web pictures.
    QTest::newRow("local file refused") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("plain path refused") << QStringLiteral("/home/user/picture.png") << QString();
    QTest::newRow("resource refused") << QStringLiteral("qrc:/assets/branding/app_icon.png") << QString();
}

void ShopAdsTest::pictureSources()
{
    QFETCH(QString, imageUrl);
    QFETCH(QString, source);
    QCOMPARE(adPictureSource(imageUrl).toString(), source);
}

void ShopAdsTest::fetchesOnceAndKeepsTheList()
{
    CannedHttpServer server;
    server.reply(
        {200, "application/json",
         R"({"ads":[{"id":"1","image_url":"https://x/a.png","placements":["account"],"position":"above_heading","size":"large"}]})"});
    ApiClient api(server.baseUrl());
    ShopAdsController controller(api);
    QVERIFY(!controller.loaded());
    QVERIFY(controller.slotAds(QStringLiteral("account"), QStringLiteral("above_heading")).isEmpty());
    // The second call comes while the first fetch is still under way and must join it; the request
    // count at the end proves it.
    controller.start();
    controller.start();
    await(controller.whenLoaded());
    QCOMPARE(controller.ads().size(), 1);
    // The large ad's 200 plus 8 more. The 8 comes only with an ad, as the growth is 0 when there
    // is none.
    QCOMPARE(controller.headerGrowth(QStringLiteral("account")), 208);
    const QVariantList slot = controller.slotAds(QStringLiteral("account"), QStringLiteral("above_heading"));
    QCOMPARE(slot.size(), 1);
    QCOMPARE(slot.at(0).toMap().value(QStringLiteral("height")).toInt(), 200);
    QCOMPARE(slot.at(0).toMap().value(QStringLiteral("source")).toUrl(), QUrl(QStringLiteral("https://x/a.png")));
    // An unknown placement name gives an empty list and not an error.
    QVERIFY(controller.slotAds(QStringLiteral("nowhere"), QStringLiteral("header")).isEmpty());

    controller.start();
    // Leaves time for a further request to reach the server, so that the count of one is not taken
    // too early.
    settle(50);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.last().method, QByteArray("GET"));
    QCOMPARE(server.last().path, QByteArray("/api/v1/ads"));
}

void ShopAdsTest::failedFetchLeavesNoAds_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("id as a number") << 200 << QByteArray(R"({"ads":[{"id":1,"image_url":"https://x/a.png"}]})");
    QTest::newRow("not JSON") << 200 << QByteArray("<html>");
    QTest::newRow("server error") << 500 << QByteArray(R"({"error":"down"})");
    // The title alone is as long as the limit, so the text around it takes the body over. It is
    // otherwise a valid list, which leaves the size as the only reason to fail.
    QTest::newRow("a reply over the size limit") << 200
                                                 << R"({"ads":[{"image_url":"https://x/a.png","title":")" +
                                                        QByteArray(ApiClient::maxAdsReplyBytes, 't') + R"("}]})";
}

void ShopAdsTest::failedFetchLeavesNoAds()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    CannedHttpServer server;
    server.reply({status, "application/json", body});
    ApiClient api(server.baseUrl());
    ShopAdsController controller(api);
    // start() is not called here: awaiting whenLoaded() is enough to reach the loaded state.
    await(controller.whenLoaded());
    // Loaded means that the fetch has ended, not that it succeeded, so code waiting for it is not
    // left hanging by a failure.
    QVERIFY(controller.loaded());
    QVERIFY(controller.ads().isEmpty());
    QCOMPARE(controller.headerGrowth(QStringLiteral("account")), 0);
}

// No GUI application is needed, as QImage encodes and decodes pictures without one.
QTEST_GUILESS_MAIN(ShopAdsTest)
#include "test_shop_ads.moc"
