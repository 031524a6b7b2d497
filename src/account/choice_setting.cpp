/*
 * Keeps one setting as a position in a list of names, while the store holds the name itself. The
 * constructor starts the read, and a choice may arrive before it ends. Both paths set m_loaded,
 * which releases those waiting in loaded() and tells a late read not to overwrite the choice.
 */
#include "choice_setting.h"

#include "logging.h"

ChoiceSetting::ChoiceSetting(PreferenceStore &prefs, QString key, QStringList names, int defaultIndex, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_key(std::move(key))
    , m_names(std::move(names))
    , m_index(defaultIndex)
{
    load();
}

QCoro::Task<void> ChoiceSetting::load()
{
    int stored = -1;
    try {
        const std::optional<QString> name = co_await m_prefs.getString(m_key);
        if (name && !name->isEmpty())
            stored = int(m_names.indexOf(*name));
    } catch (...) {
        // A store that cannot be read keeps the default.
        qCWarning(lcAccount, "A setting could not be read; the default stays: %s",
                  qPrintable(Logging::reason(std::current_exception())));
    }
    // indexOf gives -1 for an unknown name, which fails the first test like a missing one.
    if (stored >= 0 && !m_loaded && stored != m_index) {
        m_index = stored;
        Q_EMIT stateChanged();
    }
    m_loaded = true;
    m_loadedChange.notify();
}

QCoro::Task<void> ChoiceSetting::loaded()
{
    while (!m_loaded)
        co_await m_loadedChange.wait();
}

void ChoiceSetting::choose(int index)
{
    // With three names, 7 becomes 2 and -4 becomes 0, whereas setIndex ignores such positions.
    setIndex(qBound(0, index, int(m_names.size()) - 1));
}

QCoro::Task<void> ChoiceSetting::setIndex(int index)
{
    if (index == m_index || index < 0 || index >= m_names.size())
        co_return;
    m_index = index;
    const bool wasLoaded = m_loaded;
    // Set before the write is awaited, so a read still under way finds it and drops its result.
    m_loaded = true;
    Q_EMIT stateChanged();
    if (!wasLoaded)
        m_loadedChange.notify();
    try {
        const QString name = m_names.at(index);
        co_await m_prefs.setString(m_key, name);
    } catch (...) {
        // The new value stays in effect for this run.
        qCWarning(lcAccount, "A setting was not stored; it holds for this run only: %s",
                  qPrintable(Logging::reason(std::current_exception())));
    }
}
