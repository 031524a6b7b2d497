/*
 * Copies a remembered text to a second key before its own is overwritten.
 */
#include "unreadable_documents.h"

#include "document_writer.h"

QCoro::Task<void> UnreadableDocuments::keepAsideBeforeWrite(PreferenceStore &prefs, const Clock &clock, QString key)
{
    const auto it = m_texts.constFind(key);
    if (it == m_texts.constEnd())
        co_return;
    // Copied out because the hash may change during the wait.
    const QByteArray text = it.value();
    const QString asideKey = DocumentWriter::unreadableKey(key, clock.nowUtc());
    co_await prefs.setUtf8(asideKey, text);
    // Skipped when the copy throws, so a later call can try again.
    m_texts.remove(key);
}
