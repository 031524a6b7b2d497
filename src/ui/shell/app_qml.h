#pragma once

#include "app_container.h"

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The container as the pages see it: the typed QML singleton `App`. Whoever loads the pages (main.cpp,
// the window tests) gives the engine its container first.
struct AppQml {
    Q_GADGET
    QML_FOREIGN(AppContainer)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
public:
    static AppContainer *create(QQmlEngine *engine, QJSEngine *);
    // Gives `engine`'s pages `container`, which must outlive the engine.
    static void provide(QQmlEngine &engine, AppContainer &container);
    // The container given to `engine`; null when none was.
    static AppContainer *of(QQmlEngine *engine);
};
