#include "app_qml.h"

#include <QHash>
#include <QPointer>
#include <QQmlEngine>

namespace {

// Engines and their containers; an engine's entry goes with it.
QHash<const QQmlEngine *, QPointer<AppContainer>> &given()
{
    static QHash<const QQmlEngine *, QPointer<AppContainer>> containers;
    return containers;
}

} // namespace

void AppQml::provide(QQmlEngine &engine, AppContainer &container)
{
    const QQmlEngine *key = &engine;
    if (!given().contains(key))
        QObject::connect(&engine, &QObject::destroyed, [key] { given().remove(key); });
    given().insert(key, QPointer<AppContainer>(&container));
}

AppContainer *AppQml::of(QQmlEngine *engine)
{
    return engine ? given().value(engine).data() : nullptr;
}

AppContainer *AppQml::create(QQmlEngine *engine, QJSEngine *)
{
    AppContainer *container = of(engine);
    // The container belongs to whoever made it, never to the engine.
    if (container)
        QJSEngine::setObjectOwnership(container, QJSEngine::CppOwnership);
    return container;
}
