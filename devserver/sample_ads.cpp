// Writes a small ads file for the development server: three banners drawn here with QPainter, carried
// as PNG data URLs, so that running the application shows every kind of slot without any outside art.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTextStream>

namespace {

// Draws one picture in memory and returns it as a data URL. Radii, text offsets and font sizes
// scale with the height, so the same code suits 960x192 and 240x96.
QString banner(int width, int height, const QColor &from, const QColor &to, const QString &headline,
               const QString &line)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, width, height);
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    // A new QImage holds uninitialised pixels; this opaque fill gives each one a value before
    // anything translucent goes on top.
    p.fillRect(image.rect(), fill);
    // A few soft circles, so the picture reads as artwork rather than a flat box.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    // For 960x192 the centre is (816, 38.4) and the radius 134.4, so the circle runs off the top
    // edge and is cut there.
    p.drawEllipse(QPointF(width * 0.85, height * 0.2), height * 0.7, height * 0.7);
    p.drawEllipse(QPointF(width * 0.95, height * 0.9), height * 0.4, height * 0.4);
    // Text is drawn with the pen, which was switched off for the circles.
    p.setPen(Qt::white);
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setBold(true);
    // Height 192 gives 48 pixels and 96 gives 24; the floor of 12 takes over for heights below 48.
    big.setPixelSize(std::max(12, height / 4));
    p.setFont(big);
    p.drawText(QRectF(height * 0.3, height * 0.12, width, height * 0.45), Qt::AlignLeft | Qt::AlignVCenter, headline);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(std::max(9, height / 7));
    p.setFont(small);
    p.drawText(QRectF(height * 0.3, height * 0.55, width, height * 0.35), Qt::AlignLeft | Qt::AlignVCenter, line);
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to tell the format from, so the format is named.
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Text with a quote, a backslash or a control character would break the JSON; the picture URLs
// cannot, since base64 uses none of these.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"'); // our own texts: nothing to escape
}

QString ad(const QString &id, const QString &title, const QString &picture, const QString &size,
           const QString &position, const QStringList &placements)
{
    QStringList names;
    for (const QString &p : placements)
        names.append(quoted(p));
    // This form of arg() fills all the places in one pass, so a percent sign inside a title is not
    // taken for another place.
    return QStringLiteral("{\"id\":%1,\"title\":%2,\"image_url\":%3,\"size\":%4,\"position\":%5,"
                          "\"placements\":[%6],\"active\":true}")
        .arg(quoted(id), quoted(title), quoted(picture), quoted(size), quoted(position), names.join(QLatin1Char(',')));
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts need the GUI layer; no window is opened.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the variable must be set first. It
    // also removes Qt's own options from argv, so argc is checked after it.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: rukkabooks-sample-ads FILE\n";
        return 2;
    }
    const QStringList ads{
        ad(QStringLiteral("sample-1"), QStringLiteral("Fresh stock"),
           banner(960, 192, QColor(0x0B1B3A), QColor(0x2F7BFF), QStringLiteral("Fresh stock every Monday"),
                  QStringLiteral("Wholesale rates for registered shops")),
           QStringLiteral("banner"), QStringLiteral("header"), {QStringLiteral("khata"), QStringLiteral("pos")}),
        ad(QStringLiteral("sample-2"), QStringLiteral("Printer rolls"),
           banner(960, 144, QColor(0x0F766E), QColor(0x34D399), QStringLiteral("Thermal rolls 58 / 80 mm"),
                  QStringLiteral("Order a box of 50")),
           QStringLiteral("small"), QStringLiteral("above_heading"), {QStringLiteral("account")}),
        ad(QStringLiteral("sample-3"), QStringLiteral("Tip"),
           banner(240, 96, QColor(0x9A3412), QColor(0xF59E0B), QStringLiteral("Tip"), QStringLiteral("Back up daily")),
           QStringLiteral("banner"), QStringLiteral("beside_customers"),
           {QStringLiteral("khata"), QStringLiteral("account")}),
        ad(QStringLiteral("sample-4"), QStringLiteral("Khata reminder"),
           banner(960, 192, QColor(0x5B21B6), QColor(0xA78BFA), QStringLiteral("Send balances on WhatsApp"),
                  QStringLiteral("From any party's page")),
           QStringLiteral("banner"), QStringLiteral("middle"), {QStringLiteral("account")}),
    };
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream(stderr) << "cannot write " << file.fileName() << ": " << file.errorString() << '\n';
        return 1;
    }
    // One object with the list under "ads", the shape the server's --ads-file option asks for.
    file.write((QStringLiteral("{\"ads\":[") + ads.join(QLatin1Char(',')) + QStringLiteral("]}\n")).toUtf8());
    return file.error() == QFileDevice::NoError ? 0 : 1;
}
