#pragma once

#include <QImage>
#include <QString>

// The system clipboard, as far as the receipts use it.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString &text) = 0;
    virtual void setImage(const QImage &image) = 0;
};

// The clipboard of the running QGuiApplication.
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString &text) override;
    void setImage(const QImage &image) override;
};

// Keeps what was put on it, for tests.
class FakeClipboard final : public Clipboard {
public:
    QString text;
    QImage image;
    int writes = 0;

    void setText(const QString &t) override
    {
        text = t;
        ++writes;
    }
    void setImage(const QImage &i) override
    {
        image = i;
        ++writes;
    }
};
