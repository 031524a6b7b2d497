#pragma once

#include "app_container.h"
#include "app_qml.h"
#include "auth_controller.h"
#include "desktop_share_service.h"
#include "dev_server.h"
#include "loopback_printer.h"
#include "memory_secret_store.h"
#include "pos_images.h"
#include "preference_store.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

#include "quick_items.h"
#include "test_support.h"

// The window tests run beside builds and other tests: a condition that QTest would give up on after 5 s
// gets 15 s here. A passing test waits no longer for it; only a failing one takes longer to say so.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 15000)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 15000)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 15000)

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

// Drives a shown window the way a user does: finds items by name, clicks their centre once nothing moves
// over or under them, types on the keyboard, and saves screenshots under "screenshots" in the build
// folder. Every wait is for a condition (a page stack idle, a popup opened, a frame drawn), never a sleep.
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

    // The window's notice, empty while none shows.
    QString toast() const
    {
        QQuickItem *label = item(QStringLiteral("toastText"));
        return label ? label->property("text").toString() : QString();
    }

    QString focused() const
    {
        QQuickItem *at = window->activeFocusItem();
        return at ? at->objectName() : QString();
    }

    bool hasFocus(const QString &name) const
    {
        QQuickItem *target = item(name);
        return target && target->hasActiveFocus();
    }

    // Waits until the window has drawn `count` more frames: whatever the events so far started has been
    // laid out and shown. Also what a "nothing happened" check waits on: the frames a change would show in.
    // The loop ends at the frame itself, so the benchmarks time to it as well.
    bool frames(int count = 2)
    {
        for (int i = 0; i < count; ++i) {
            QEventLoop loop;
            bool swapped = false;
            const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
                swapped = true;
                loop.quit();
            });
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            window->update();
            loop.exec();
            QObject::disconnect(connection);
            if (!swapped)
                return false;
        }
        return true;
    }

    // No page sliding on any stack, no popup opening or closing, no barrier fading over `target` (when given).
    bool idle(QQuickItem *target = nullptr) const
    {
        if (anyStackBusy(window->contentItem()))
            return false;
        QQuickItem *overlay = this->overlay();
        if (overlay) {
            for (QQuickItem *child : overlay->childItems()) {
                if (!child->isVisible() || !child->inherits("QQuickPopupItem"))
                    continue;
                QObject *popup = child->parent();
                if (popup && !popup->property("opened").toBool())
                    return false;
            }
        }
        return !target || !barrierOver(target);
    }

    // Waits until nothing moves: the stacks and popups are idle and two frames in a row look the same.
    // False when the stacks or popups never came to rest.
    bool settle()
    {
        if (!QTest::qWaitFor([this] { return idle(); }, 10000))
            return false;
        QImage last = window->grabWindow();
        // An endless animation (a spinner) never looks the same twice: then the window is taken as it is.
        [[maybe_unused]] const bool still = QTest::qWaitFor(
            [&] {
                frames(1);
                QImage now = window->grabWindow();
                const bool same = now == last;
                last = std::move(now);
                return same;
            },
            3000);
        return true;
    }
    void waitForStill() { QVERIFY2(settle(), "pages or popups never came to rest"); }

    // Clicks the named item's centre once it is shown, enabled, at rest and scrolled into view.
    void click(const QString &name)
    {
        QQuickItem *target = nullptr;
        QTRY_VERIFY2((target = item(name)) != nullptr && target->isEnabled(), qPrintable(name));
        // A click while a page slides in or a barrier fades out is lost.
        QTRY_VERIFY2_WITH_TIMEOUT((target = item(name)) != nullptr && idle(target), qPrintable(name), 10000);
        // A page just shown is laid out at its next frame: scroll only once it stays put, and again if
        // the layout moved it out of view.
        QTRY_VERIFY2_WITH_TIMEOUT((target = item(name)) != nullptr && atRest(target) && inView(target),
                                  qPrintable(name), 10000);
        clickAt(target);
    }

    // Clicks an item at its centre as it is (keys of a pad, rows found otherwise).
    void clickAt(QQuickItem *target, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, button, {}, centre.toPoint());
    }

    // Types `text` as key presses, any character: those of Latin-1 as their keys, others (Urdu) as text.
    void keys(const QString &text)
    {
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.unicode() < 0x80) {
                QTest::keyClick(window, c.toLatin1());
                continue;
            }
            QString one(c);
            if (c.isHighSurrogate() && i + 1 < text.size())
                one += text.at(++i);
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, one, Qt::NoModifier);
        }
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(window, key, modifiers); }

    // Replaces the field's text by typing, as a user does: focus, select all, delete, type.
    void type(const QString &field, const QString &text)
    {
        QQuickItem *target = nullptr;
        QTRY_VERIFY2((target = item(field)) != nullptr, qPrintable(field));
        // A page that is still coming in gives the keyboard to its own first field once it is up.
        QTRY_VERIFY2_WITH_TIMEOUT((target = item(field)) != nullptr && idle(target), qPrintable(field), 10000);
        target->forceActiveFocus();
        QTRY_VERIFY(target->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        if (!target->property("text").toString().isEmpty())
            target->setProperty("text", QString());
        keys(text);
    }

    // Tabs on until the named control has the keyboard; fails after a round that never reaches it.
    void tabTo(const QString &name)
    {
        for (int i = 0; i < 30 && focused() != name; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), name);
    }

    void resize(int width, int height)
    {
        window->resize(width, height);
        QTRY_COMPARE(window->size(), QSize(width, height));
        QTRY_COMPARE(window->contentItem()->size(), QSizeF(width, height));
        QVERIFY(frames(2));
    }

    void shot(const QString &name)
    {
        waitForStill();
        const QString dir = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR)).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(dir);
        const QString size = QStringLiteral("-%1x%2").arg(window->width()).arg(window->height());
        window->grabWindow().save(QDir(dir).filePath(shotPrefix + name + size + QStringLiteral(".png")));
    }

    // The screen at the three desktop sizes, then back to `after`.
    void shots(const QString &name, QSize after = QSize(1280, 800))
    {
        for (const QSize size : {QSize(800, 600), QSize(1366, 768), QSize(1920, 1080)}) {
            resize(size.width(), size.height());
            shot(name);
        }
        if (after.isValid())
            resize(after.width(), after.height());
    }

    // Where the target stays from one frame to the next (a slide, a pager or a layout has ended).
    bool atRest(QQuickItem *target)
    {
        const QRectF before = target->mapRectToScene(target->boundingRect());
        frames(1);
        return target->mapRectToScene(target->boundingRect()) == before;
    }

    // Whether a modal barrier (a shown or closing sheet's or dialog's dimmer) lies over `target`, which is
    // not itself in a popup.
    bool barrierOver(QQuickItem *target) const
    {
        QQuickItem *overlay = this->overlay();
        if (!overlay)
            return false;
        for (QQuickItem *up = target; up; up = up->parentItem())
            if (up == overlay)
                return false;
        // The window's notice lives in the overlay too, but lets clicks through.
        for (QQuickItem *child : overlay->childItems())
            if (child->isVisible() && !child->inherits("QQuickPopupItem") &&
                child->objectName() != QLatin1String("toast"))
                return true;
        return false;
    }

private:
    QQuickItem *overlay() const
    {
        for (QQuickItem *child : window->contentItem()->childItems())
            if (child->inherits("QQuickOverlay"))
                return child;
        return nullptr;
    }

    static bool anyStackBusy(QQuickItem *root)
    {
        if (!root->isVisible())
            return false;
        if (root->inherits("QQuickStackView") && root->property("busy").toBool())
            return true;
        const QList<QQuickItem *> children = root->childItems();
        return std::any_of(children.begin(), children.end(), [](QQuickItem *child) { return anyStackBusy(child); });
    }

    // Whether the target's centre is inside its scrolling page and the window; if not, scrolls the page
    // (the nearest flickable) to bring it there and says no.
    bool inView(QQuickItem *target)
    {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        const bool inWindow = QRectF(QPointF(0, 0), QSizeF(window->size())).contains(centre);
        for (QQuickItem *p = target->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable"))
                continue;
            const QPointF at = target->mapToItem(p, QPointF(0, 0));
            if (at.y() >= 0 && at.y() + target->height() <= p->height())
                return inWindow;
            const qreal maxY = std::max<qreal>(0, p->property("contentHeight").toReal() - p->height());
            const qreal wanted = p->property("contentY").toReal() + at.y() - p->height() / 3;
            const qreal now = p->property("contentY").toReal();
            p->setProperty("contentY", std::clamp(wanted, qreal(0), maxY));
            // Already as far as it goes: the part shown is all there is.
            return inWindow && p->property("contentY").toReal() == now;
        }
        return inWindow;
    }
};

// Opening a link fails, as on a computer with neither a browser nor WhatsApp: the handler cannot take
// the link, so the opener reports that nothing opened it.
class UrlRefuser : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void refuse() {}
};

// Catches the links the pages open, instead of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// The one fixture of the window tests: the development server in-process, a container over a fresh data
// folder with an in-memory keyring, the main window, and sign-in through the window or the API. A test
// class derives from it and calls `startServer` once, then `openApp` and `closeApp` around each test.
class WindowFixture : public WindowDriver {
public:
    enum class SignIn { ThroughWindow, ByApi };

    std::unique_ptr<QTemporaryDir> m_serverDir;
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<QTemporaryDir> m_appDir;
    std::unique_ptr<AppContainer> m_app;
    std::unique_ptr<QQmlApplicationEngine> m_engine;

    static DevServer::Options serverOptions()
    {
        DevServer::Options options;
        options.codeRequestsPerWindow = 1000;
        return options;
    }

    // Starts the development server, in a folder of its own unless the options name one.
    void startServer(DevServer::Options options = serverOptions())
    {
        if (options.dataDir.isEmpty()) {
            m_serverDir = std::make_unique<QTemporaryDir>();
            options.dataDir = m_serverDir->path();
        }
        m_server = std::make_unique<DevServer>(options);
        m_server->start(0);
    }

    // A keyring that refuses everything, as on a machine without one.
    static std::unique_ptr<SecretStore> noKeyring()
    {
        auto store = std::make_unique<MemorySecretStore>();
        store->setUnavailable(true);
        return store;
    }

    // Builds the container (over the data folder of the last one, if it is still there) against
    // `serverUrl` (the fixture's server when empty), and shows the main window. Shared pictures go to
    // `shareFolder` when one is given.
    void openApp(AppContainer::Overrides overrides = {}, const QString &serverUrl = QString(),
                 const QString &shareFolder = QString())
    {
        if (!m_appDir)
            m_appDir = std::make_unique<QTemporaryDir>();
        if (!overrides.secrets)
            overrides.secrets = [] { return std::make_unique<MemorySecretStore>(); };
        const QString url = serverUrl.isEmpty() ? m_server->baseUrl() : serverUrl;
        m_app = std::make_unique<AppContainer>(AppContainer::Settings{m_appDir->path(), url}, overrides);
        m_app->auth();
        if (!shareFolder.isEmpty())
            m_app->shareService().setFolder(shareFolder);
        openWindow();
    }

    void openWindow()
    {
        m_engine = loadMainWindow(*m_app);
        QVERIFY(!m_engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Closes the window, then lets what the window started land before the container goes.
    void closeWindow()
    {
        m_engine.reset();
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!m_app)
            return;
        // Loads begun at sign-in (the books, a business switch) end before their stores go, and so do the
        // reads queued on the preference store before this one.
        if (m_app->shellPage() == QLatin1String("home"))
            await(m_app->booksFollowed());
        preferenceReadsLanded();
    }

    // Returns once every read asked of the preference store so far has been answered: it answers in
    // order, so a read of its own comes back after them.
    void preferenceReadsLanded() { await(m_app->prefs().getBool(QStringLiteral("window_tests_probe"))); }

    // Closes the window and the container; the data folder stays for a next `openApp` unless `keepData`
    // is false.
    // The container is disposed but kept until the test case ends: a session write begun after a
    // sign-in (the business name from the server) has no completion to wait on, and must not resume
    // into a container already gone.
    void closeApp(bool keepData = false)
    {
        closeWindow();
        if (m_app) {
            await(m_app->shutDown());
            m_retired.push_back(std::move(m_app));
        }
        if (!keepData && m_appDir)
            m_retiredDirs.push_back(std::move(m_appDir));
    }

    // The code the development server shows on the login page.
    QString devCode() const { return text(QStringLiteral("devCodeLabel")).mid(QStringLiteral("Dev OTP: ").size()); }

    // Signs in with `phone` (and the business name, when given) and waits for the home.
    void signIn(const QString &phone, const QString &business = QString(), SignIn how = SignIn::ThroughWindow)
    {
        if (how == SignIn::ByApi) {
            await(m_app->auth().whenRestored());
            const std::optional<QString> code = await(m_app->auth().requestOtp(phone));
            QVERIFY(code.has_value());
            await(m_app->auth().verifyOtp(*code, phone, business));
        } else {
            // The login page gives the keyboard to its first field once it is up; typing waits for that.
            QTRY_VERIFY(hasFocus(QStringLiteral("businessNameField")));
            if (!business.isEmpty())
                type(QStringLiteral("businessNameField"), business);
            type(QStringLiteral("phoneField"), phone);
            click(QStringLiteral("sendOtpButton"));
            QTRY_VERIFY(item(QStringLiteral("devCodeLabel")));
            QCOMPARE(text(QStringLiteral("otpSentLabel")), QStringLiteral("OTP sent to ") + phone);
            QCOMPARE(devCode().size(), 6);
            type(QStringLiteral("otpField"), devCode());
            click(QStringLiteral("verifyOtpButton"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_app->shellPage(), QStringLiteral("home"), 10000);
        QTRY_VERIFY(item(QStringLiteral("homeShell")));
    }

    // The first-launch sheet's "Continue".
    void continueSetup()
    {
        QTRY_VERIFY(item(QStringLiteral("continueButton")));
        click(QStringLiteral("continueButton"));
        QTRY_VERIFY(!item(QStringLiteral("continueButton")));
    }

    // Marks the first-launch sheet as done on this machine, so that a sign-in goes straight to the tabs.
    void skipFirstLaunch() { await(m_app->prefs().setBool(AppContainer::kFirstLaunchKey, true)); }

    // Every link opened from now on fails to open (`refuse`) or is caught into `caught` instead.
    void refuseLinks() { QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_refuser, "refuse"); }
    void catchLinks() { QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_links, "open"); }
    void releaseLinks() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    const QList<QUrl> &caughtLinks() const { return m_links.urls; }
    void clearCaughtLinks() { m_links.urls.clear(); }

private:
    UrlRefuser m_refuser;
    UrlCatcher m_links;
    // Destroyed after the containers, which may still hold their files open.
    std::vector<std::unique_ptr<QTemporaryDir>> m_retiredDirs;
    std::vector<std::unique_ptr<AppContainer>> m_retired;
};
