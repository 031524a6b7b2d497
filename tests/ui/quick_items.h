#pragma once

#include <QQuickItem>
#include <QString>

// Finds a shown item by its objectName in the visual tree: pages made by a StackView are not QObject
// children of the window. A sheet or dialog is found by its own name through the item that draws it.
inline QQuickItem *findVisible(QQuickItem *root, const QString &name)
{
    if (!root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    QObject *owner = root->parent();
    if (owner && owner != root->parentItem() && owner->inherits("QQuickPopup") && owner->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findVisible(child, name))
            return found;
    return nullptr;
}
