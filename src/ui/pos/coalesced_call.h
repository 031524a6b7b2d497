#pragma once

#include <QObject>
#include <functional>

// Runs a refresh at most once per turn of the event loop, however often it is asked for, so that a burst
// of store changes (a sync page of remote items) rebuilds a model once.
class CoalescedCall {
public:
    // The call is dropped once `context` is gone.
    CoalescedCall(QObject *context, std::function<void()> call);

    // Runs the call from the event loop unless a run is already waiting.
    void schedule();

private:
    QObject *m_context;
    std::function<void()> m_call;
    bool m_pending = false;
};
