#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class AppContainer;
Q_MOC_INCLUDE("app_container.h")

// Where the main window sits: it opens where the user left it (size, position, maximised), or at a desktop
// size centred on the screen the first time, and never larger than the screen's free area. The placement
// lives in "window.ini" in the data folder, so each data folder keeps its own.
class WindowPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY changed)
    // The state container, for its data folder.
    Q_PROPERTY(AppContainer *container READ container WRITE setContainer NOTIFY changed)
    Q_PROPERTY(QSize defaultSize READ defaultSize WRITE setDefaultSize NOTIFY changed)
public:
    explicit WindowPlacement(QObject *parent = nullptr);
    ~WindowPlacement() override;

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    AppContainer *container() const;
    void setContainer(AppContainer *container);
    QSize defaultSize() const { return m_defaultSize; }
    void setDefaultSize(QSize size);

    // Places the window as stored (or by default) and shows it.
    Q_INVOKABLE void restoreAndShow();
    // Writes the current placement now (also done shortly after every move or resize, and at exit).
    Q_INVOKABLE void save();

    // The rectangle to use for a stored one on a screen with free area `available`: the stored one when
    // it is valid and mostly on the screen, shrunk to fit; otherwise `fallback` centred.
    static QRect fit(const QRect &stored, const QRect &available, QSize fallback, QSize minimum);

Q_SIGNALS:
    void changed();

private:
    QString filePath() const;
    void track();

    QPointer<QQuickWindow> m_window;
    QPointer<AppContainer> m_container;
    QSize m_defaultSize{1280, 800};
    // The last placement while neither maximised nor full screen; kept while maximised.
    QRect m_normal;
    bool m_shown = false;
    QTimer m_saveLater;
};
