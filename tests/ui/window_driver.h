#pragma once

#include "app_container.h"
#include "app_qml.h"
#include "loopback_printer.h"
#include "pos_images.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <memory>

#include "quick_items.h"

// The application's main window as `main.cpp` builds it, over the given container.
inline std::unique_ptr<QQmlApplicationEngine> loadMainWindow(AppContainer &app)
{
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->addImageProvider(QStringLiteral("posfile"), new PosFileImageProvider);
    AppQml::provide(*engine, app);
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->load(QUrl(QStringLiteral("qrc:/RukkaBooks/shell/Main.qml")));
    return engine;
}

// Drives a shown window the way a user does: finds items by name, clicks their centre once the pages
// have stopped moving, types on the keyboard, and saves screenshots under "screenshots" in the build folder.
class WindowDriver {
public:
    QQuickWindow *window = nullptr;
    QString shotPrefix;

    QQuickItem *item(const QString &name) const { return findVisible(window->contentItem(), name); }

    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<%1 not shown>").arg(name);
    }

    // The value a summary card shows (the sales hub's cards keep it in a child label).
    QString cardValue(const QString &card) const
    {
        QQuickItem *found = item(card);
        QQuickItem *value = found ? found->findChild<QQuickItem *>(QStringLiteral("summaryValue")) : nullptr;
        return value ? value->property("text").toString() : QString();
    }

    void waitForStill()
    {
        // Pages slide in on the shell's and each tab's own stack; a click during a slide misses.
        for (const char *stack : {"shellSwitcher", "khataHome", "salesHome"}) {
            QObject *view = window->findChild<QObject *>(QLatin1String(stack));
            QTRY_VERIFY(!view || !view->property("busy").toBool());
        }
        QTest::qWait(150); // layouts settle at the next frames
    }

    void click(const QString &name)
    {
        QQuickItem *target = nullptr;
        QTRY_VERIFY2((target = item(name)) != nullptr, qPrintable(name));
        QTRY_VERIFY2(target->isEnabled(), qPrintable(name));
        waitForStill();
        target = item(name);
        QVERIFY2(target, qPrintable(name));
        scrollIntoView(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    void keys(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(window, key, modifiers); }

    // Replaces the field's text by typing.
    void type(const QString &field, const QString &text)
    {
        QQuickItem *target = nullptr;
        QTRY_VERIFY2((target = item(field)) != nullptr, qPrintable(field));
        QTest::qWait(120);
        target->forceActiveFocus();
        QTRY_VERIFY(target->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        keys(text);
    }

    void resize(int width, int height)
    {
        window->resize(width, height);
        QTRY_COMPARE(window->size(), QSize(width, height));
        QTest::qWait(100);
    }

    void shot(const QString &name)
    {
        QTest::qWait(450); // transitions end
        const QString dir = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(dir);
        const QString size = QStringLiteral("-%1x%2").arg(window->width()).arg(window->height());
        window->grabWindow().save(QDir(dir).filePath(shotPrefix + name + size + QStringLiteral(".png")));
    }

private:
    // Below the fold of a scrolling page the centre is outside the window: scroll the nearest flickable.
    void scrollIntoView(QQuickItem *target)
    {
        for (QQuickItem *p = target->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            const QPointF at = target->mapToItem(p, QPointF(0, 0));
            if (at.y() < 0 || at.y() + target->height() > p->height()) {
                const qreal maxY = std::max<qreal>(0, p->property("contentHeight").toReal() - p->height());
                const qreal wanted = p->property("contentY").toReal() + at.y() - p->height() / 3;
                p->setProperty("contentY", std::clamp(wanted, qreal(0), maxY));
                QTest::qWait(100);
            }
            return;
        }
    }
};
