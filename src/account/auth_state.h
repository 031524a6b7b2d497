#pragma once

#include "auth_session.h"

#include <QString>
#include <exception>
#include <optional>

// What the session controller shows: still loading, a result (a session or none = signed out), or the
// failure of the last sign-in.
struct AuthState {
    enum class Status { Loading, Data, Error };

    Status status = Status::Loading;
    std::optional<AuthSession> session; // with Data
    std::exception_ptr error;           // with Error
    QString errorText;                  // the failure's text form, with Error

    bool isLoading() const { return status == Status::Loading; }
    bool hasError() const { return status == Status::Error; }
};
