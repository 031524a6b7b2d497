#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QQuickItem>
#include <chrono>

// The shared picture of a receipt card that is drawn on screen.
class ReceiptPicture {
public:
    // A grab that the scene never delivers (the window went away) ends after this.
    static constexpr std::chrono::milliseconds kGrabTimeout{5000};

    // The card rendered at 3 device pixels per logical pixel, on white with a 72-pixel margin, as PNG.
    // Empty when the card is not drawn (no window, no size) or no picture comes of it.
    static QCoro::Task<QByteArray> capturePng(QQuickItem *card);
};
