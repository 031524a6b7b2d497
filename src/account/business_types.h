#pragma once

#include <QList>
#include <QString>
#include <optional>

// The kinds of business offered on the setup screen, in order. The key is stored and sent to the server.
struct BusinessTypeOption {
    QString key;
    QString label;
};

const QList<BusinessTypeOption> &businessTypeOptions();

// The label of a business type: nothing for a blank key or a key that matches no option exactly.
std::optional<QString> businessTypeLabel(const QString &key);
