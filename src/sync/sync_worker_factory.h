#pragma once

#include "sync_functions.h"
#include "sync_worker.h"

#include <memory>

class AppDatabase;
class ApiClient;
class AuthController;
class KarobarRegistryController;
class LedgerController;
class PosController;

// The worker's functions over the real objects:
// - loadPending reads the outbox (at most one batch) among the rows of the signed-in user's businesses
//   (the session's and, when given, those of the user's list), waits until the ledger and POS documents
//   are written (a pushed row is deleted, so its change must be in the books first) and parses each
//   payload; a row whose payload is not a JSON object is left out of the batch and stays queued;
// - markPushed deletes the rows of the key;
// - saveCursor hands the cursor to a CursorSaver, which stores it (with the client's device id) once the
//   ledger and POS documents holding the applied changes are written, so a stored cursor never runs
//   ahead of the books; settleCursor waits for that, and readCursor reads only after it;
// - applyRemote dispatches by entity type to the ledger and POS stores' apply-remote operations;
// - refreshToken is the session's token refresh; pullAllowed is true while a session is on the
//   business it signed in with; sessionScope names the signed-in user and business.
SyncFunctions makeSyncFunctions(AppDatabase &database, ApiClient &api, AuthController &auth, LedgerController &ledger,
                                PosController &pos, const KarobarRegistryController *registry = nullptr);

// Hands one pulled change to its store; kinds of record other than the five are ignored.
void dispatchRemoteChange(LedgerController &ledger, PosController &pos, const QString &entityType,
                          const json::object &payload);

// The application's one worker. Everything passed in must outlive it; call dispose() at exit.
std::unique_ptr<SyncWorker> makeSyncWorker(AppDatabase &database, ApiClient &api, AuthController &auth,
                                           LedgerController &ledger, PosController &pos, const Clock &clock,
                                           UuidSource &uuids, SyncWorker::Options options = {},
                                           QObject *parent = nullptr,
                                           const KarobarRegistryController *registry = nullptr);
