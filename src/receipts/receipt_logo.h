#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

// The business logo as the receipt printer takes it.
namespace ReceiptLogo {

// Logo sides in dots: 140 on 58 mm paper, 180 on 80 mm.
constexpr int kSide58 = 140;
constexpr int kSide80 = 180;
// A logo file larger than this is no logo; it would only cost memory.
constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

// The picture's bytes: the Base64 text after the first "," of a "data:" reference, or the contents of a
// local picture file. Nothing for an absent reference, a network reference ("blob:", "http...": nothing
// is fetched), a missing file or any failure.
std::optional<QByteArray> loadLogoBytes(const std::optional<QString> &logoPath);
// The logo ready to print: decoded from any common picture format and squared to `side`; nothing when
// the bytes are no picture.
std::optional<QImage> loadSquaredLogo(const std::optional<QString> &logoPath, int side);
// The largest centred square made round (smoothed edge), scaled to side × side by nearest neighbour and
// laid over opaque white.
QImage squareLogo(const QImage &image, int side);

} // namespace ReceiptLogo
