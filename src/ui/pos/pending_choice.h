#pragma once

#include "change_notifier.h"

#include <QCoreApplication>
#include <optional>

// An answer a flow waits for from the page (print or skip, the preview closed). Shared between the flow
// and the object that hands out the question, so that the flow can be released when the page goes away
// before answering: the notifier lives as long as the flow holds it.
struct PendingChoice {
    ChangeNotifier changed{QCoreApplication::instance()};
    std::optional<bool> answer;

    void give(bool value)
    {
        if (answer)
            return;
        answer = value;
        changed.notify();
    }
};
