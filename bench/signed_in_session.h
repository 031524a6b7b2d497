#pragma once

#include "auth_controller.h"
#include "auth_session.h"
#include "json.h"
#include "preference_store.h"

#include <QCoroTask>

// Puts a signed-in session for `tenant` in a data folder's preference store, in the older layout that the
// session restore moves into the secret store; the tokens go nowhere real.
inline AuthSession writeSignedInSession(PreferenceStore &prefs, const QString &tenant, const QString &businessName)
{
    AuthSession session;
    session.accessToken = QStringLiteral("a1");
    session.refreshToken = QStringLiteral("r1");
    session.phone = QStringLiteral("+923005550001");
    session.userId = QStringLiteral("u1");
    session.tenantId = tenant;
    session.businessName = businessName;
    session.deviceId = QStringLiteral("d1");
    QCoro::waitFor(prefs.setUtf8(AuthController::sessionKey, Json::writeBytes(session.toJson())));
    return session;
}
