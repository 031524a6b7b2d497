/*
 * Checks that each shared picture is saved under a file name of its own, even when party names
 * repeat. A data row lists party names and the file names they must lead to; the test shares one
 * picture per party through a single service and temporary folder, then reads the folder back. The
 * shares must run in row order, since the number in a file name depends on the shares before it.
 */
#include "clipboard.h"
#include "desktop_share_service.h"
#include "khata_text.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A small picture whose bytes differ per share, so a file written over shows.
QByteArray pictureNumber(int n)
{
    // The width grows with n, 8 pixels for 0 and 9 for 1, which alone makes the PNG bytes differ.
    // A new QImage holds uninitialized pixels, so the fill is needed for a defined picture.
    QImage picture(8 + n, 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

SharedFile receiptOf(const QString &partyName, const QByteArray &png)
{
    SharedFile file;
    file.fileName = KhataText::receiptFileName(partyName);
    file.bytes = png;
    file.mimeType = QStringLiteral("image/png");
    file.subject = QStringLiteral("Receipt");
    return file;
}

QByteArray contentOf(const QString &path)
{
    // An unreadable file gives empty bytes, which match no picture, so the comparison fails.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ShareServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sharedPicturesAreNeverWrittenOver_data();
    void sharedPicturesAreNeverWrittenOver();
};

void ShareServiceTest::sharedPicturesAreNeverWrittenOver_data()
{
    QTest::addColumn<QStringList>("parties");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("one party twice") << QStringList{"Ali", "Ali"}
                                     << QStringList{"receipt-Ali.png", "receipt-Ali (2).png"};
    QTest::newRow("two parties named in Urdu only")
        << QStringList{"علی", "احمد"} << QStringList{"receipt-علی.png", "receipt-احمد.png"};
    QTest::newRow("a party named in Urdu, three times")
        << QStringList{"علی", "علی", "علی"}
        << QStringList{"receipt-علی.png", "receipt-علی (2).png", "receipt-علی (3).png"};
    // Both names come down to A-B-Co, so the clash shows only in the file name.
    QTest::newRow("names that differ only in marks")
        << QStringList{"A. B & Co", "A B Co"} << QStringList{"receipt-A-B-Co.png", "receipt-A-B-Co (2).png"};
}

void ShareServiceTest::sharedPicturesAreNeverWrittenOver()
{
    QFETCH(QStringList, parties);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    FakeClipboard clipboard;
    DesktopShareService share(clipboard, dir.filePath(QStringLiteral("shared")));

    QList<QByteArray> pictures;
    for (int i = 0; i < parties.size(); ++i) {
        pictures.append(pictureNumber(i));
        const SharedFile file = receiptOf(parties.at(i), pictures.last());
        const ShareOutcome outcome = await(share.shareFile(file));
        QVERIFY(outcome.shared);
        QVERIFY(outcome.copiedToClipboard);
        // savedPath uses native separators, so it is turned to forward slashes before the name is
        // taken from it.
        QCOMPARE(QFileInfo(QDir::fromNativeSeparators(outcome.savedPath)).fileName(), files.at(i));
        QCOMPARE(share.lastFile(), QDir::fromNativeSeparators(outcome.savedPath));
    }
    // Every share is still there as it was written.
    const QDir folder(dir.filePath(QStringLiteral("shared")));
    QCOMPARE(folder.entryList(QDir::Files).size(), files.size());
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(contentOf(folder.filePath(files.at(i))), pictures.at(i));
}

QTEST_GUILESS_MAIN(ShareServiceTest)
#include "test_share_service.moc"
