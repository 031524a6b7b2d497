#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <functional>

// Walks what a screen reader sees of a window (the accessibility tree from the window down) and lists
// the interactive controls it could not announce: shown, enabled and without a name. Also lists any
// node whose name is the bundled icon font's glyph name, which a reader would speak as a word.
// `within` limits the walk to the nodes whose item lies inside that item (a page), when given.
namespace AccessibilityWalk {

inline bool interactive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::ListItem:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
        return true;
    default:
        return false;
    }
}

inline QString describe(QAccessibleInterface *node)
{
    QObject *object = node->object();
    const QString name = object ? object->objectName() : QString();
    const QString type = object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?");
    return QStringLiteral("%1 \"%2\" (role %3)").arg(type, name).arg(int(node->role()));
}

inline bool inside(QAccessibleInterface *node, QQuickItem *within)
{
    if (!within)
        return true;
    for (auto *item = qobject_cast<QQuickItem *>(node->object()); item; item = item->parentItem()) {
        if (item == within)
            return true;
    }
    return false;
}

// The family of the bundled icon font, read off the first icon drawn under `root`; empty when none is.
inline QString iconFontFamily(QQuickItem *root)
{
    if (!root)
        return {};
    if (QString::fromLatin1(root->metaObject()->className()).startsWith(QLatin1String("Icon_QMLTYPE")))
        return root->property("font").value<QFont>().family();
    for (QQuickItem *child : root->childItems())
        if (const QString family = iconFontFamily(child); !family.isEmpty())
            return family;
    return {};
}

// The problems found, one line each; empty when every control can be announced.
// `controls`, when given, gets the names of the interactive controls seen, so a walk that missed a
// control (or saw nothing) is noticed.
inline QStringList problems(QQuickWindow *window, const QString &iconFontFamily, QQuickItem *within = nullptr,
                            QStringList *controls = nullptr)
{
    QStringList found;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || !node->isValid() || depth > 200)
            return;
        const QAccessible::State state = node->state();
        if (state.invisible || state.offscreen)
            return;
        if (inside(node, within)) {
            const QString name = node->text(QAccessible::Name).trimmed();
            if (interactive(node->role()) && !state.disabled) {
                if (controls)
                    controls->append(name);
                if (name.isEmpty())
                    found << QStringLiteral("no name: ") + describe(node);
            }
            if (auto *item = qobject_cast<QQuickItem *>(node->object())) {
                const QVariant font = item->property("font");
                if (font.canConvert<QFont>() && font.value<QFont>().family() == iconFontFamily && !name.isEmpty())
                    found << QStringLiteral("icon glyph read out: ") + name + QStringLiteral(" in ") + describe(node);
            }
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    return found;
}

} // namespace AccessibilityWalk
