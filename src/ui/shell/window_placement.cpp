/*
 * Restores a window's geometry from an INI file and writes it back as the window is moved,
 * resized, maximised or closed. restoreAndShow() reads the file, passes the rectangle through
 * fit() and sets m_shown; until then track() ignores the geometry signals. Afterwards track()
 * keeps the windowed geometry in m_normal and starts the delayed save. The window and container
 * have to be set before restoreAndShow(): without a window it does nothing, and without a data
 * folder it uses the default size.
 */
#include "window_placement.h"

#include "app_container.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace {
const QString kGeometry = QStringLiteral("window/geometry");
const QString kMaximised = QStringLiteral("window/maximised");
} // namespace

WindowPlacement::WindowPlacement(QObject *parent)
    : QObject(parent)
{
    // Each start() restarts the wait, so a drag with many changes ends in one write, 400 ms after
    // the last.
    m_saveLater.setSingleShot(true);
    m_saveLater.setInterval(400);
    connect(&m_saveLater, &QTimer::timeout, this, &WindowPlacement::save);
}

WindowPlacement::~WindowPlacement()
{
    if (m_shown)
        save();
}

void WindowPlacement::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window) {
        for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
            connect(m_window, signal, this, &WindowPlacement::track);
        // Maximising is written at once: it is one step, not the many of a drag.
        connect(m_window, &QWindow::visibilityChanged, this, [this] {
            // track() does not start the timer for a hidden or minimised window, so an active
            // timer is the cue to write.
            track();
            if (m_saveLater.isActive())
                save();
        });
        // The window can go without being closed (the engine that made it is destroyed).
        connect(m_window, &QObject::destroyed, this, [this] {
            // QPointers are cleared before destroyed is emitted, so save() sees no window here: it
            // writes m_normal and leaves the maximised flag as stored. Clearing m_shown keeps the
            // destructor from saving again.
            if (m_shown)
                save();
            m_shown = false;
        });
        connect(m_window, &QWindow::visibleChanged, this, [this] {
            if (m_shown && m_window && !m_window->isVisible())
                save(); // closing
        });
    }
    Q_EMIT changed();
}

AppContainer *WindowPlacement::container() const
{
    return m_container;
}

void WindowPlacement::setContainer(AppContainer *container)
{
    m_container = container;
    Q_EMIT changed();
}

void WindowPlacement::setDefaultSize(QSize size)
{
    m_defaultSize = size;
    Q_EMIT changed();
}

QString WindowPlacement::filePath() const
{
    const AppContainer *app = m_container.data();
    if (!app || app->settings().dataDir.isEmpty())
        return {};
    return QDir(app->settings().dataDir).filePath(QStringLiteral("window.ini"));
}

QRect WindowPlacement::fit(const QRect &stored, const QRect &available, QSize fallback, QSize minimum)
{
    const QSize room = available.size();
    if (stored.isValid()) {
        // On a 1920x1040 screen at 0,0, a 900x600 window at x 1800 shows 120x600: 72000 times 3 is
        // below 540000, so it is centred instead. At x 1600 it shows 320x600, which is enough. The
        // products are 64-bit so that large rectangles do not overflow.
        const QRect visible = stored.intersected(available);
        // At least a third of it on this screen: otherwise it was on a screen that is gone.
        if (qint64(visible.width()) * visible.height() * 3 >= qint64(stored.width()) * stored.height()) {
            // The minimum is itself cut to the screen, so the size never exceeds the room and the
            // limits given to qBound stay in order.
            QRect r(stored.topLeft(), stored.size().boundedTo(room).expandedTo(minimum.boundedTo(room)));
            // QRect's right() is left plus width minus 1, hence the 1 added back: 1919 - 900 + 1
            // puts the window at x 1020 at most.
            r.moveLeft(qBound(available.left(), r.left(), available.right() - r.width() + 1));
            r.moveTop(qBound(available.top(), r.top(), available.bottom() - r.height() + 1));
            return r;
        }
    }
    const QSize size = fallback.boundedTo(room);
    QRect r(QPoint(), size);
    r.moveCenter(available.center());
    return r;
}

void WindowPlacement::restoreAndShow()
{
    if (!m_window)
        return;
    QRect stored;
    bool maximised = false;
    const QString path = filePath();
    if (!path.isEmpty()) {
        QSettings settings(path, QSettings::IniFormat);
        // A missing key gives an invalid rectangle, which fit() answers with the fallback.
        stored = settings.value(kGeometry).toRect();
        maximised = settings.value(kMaximised, false).toBool();
    }
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QRect placed = fit(stored, available, m_defaultSize, m_window->minimumSize());
    m_window->setGeometry(placed);
    // Set by hand because track() was still ignoring signals; a window that opens maximised then
    // has a normal rectangle to save. m_shown is set before showing so that the first visibility
    // change is tracked.
    m_normal = placed;
    m_shown = true;
    if (maximised)
        m_window->showMaximized();
    else
        m_window->show();
}

void WindowPlacement::track()
{
    if (!m_window || !m_shown)
        return;
    const QWindow::Visibility visibility = m_window->visibility();
    if (visibility == QWindow::Windowed)
        m_normal = m_window->geometry();
    if (visibility != QWindow::Hidden && visibility != QWindow::Minimized)
        m_saveLater.start();
}

void WindowPlacement::save()
{
    m_saveLater.stop();
    const QString path = filePath();
    // m_normal is invalid until restoreAndShow() has run, so an earlier save cannot overwrite the
    // stored placement.
    if (path.isEmpty() || !m_normal.isValid())
        return;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(kGeometry, m_normal);
    const bool maximised = m_window && (m_window->visibility() == QWindow::Maximized);
    // A window being closed reports Hidden: keep what was stored then.
    if (m_window && m_window->visibility() != QWindow::Hidden)
        settings.setValue(kMaximised, maximised);
    settings.sync();
}
