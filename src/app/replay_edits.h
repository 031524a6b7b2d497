#pragma once

#include "secret_store.h"

#include <QString>
#include <memory>

// A mode of the application for the crash tests only, never shown in any help: without a window, it
// opens the data folder as the application does (lock, container, the stored session) and makes a
// numbered stream of edits through the ledger and POS stores, printing "WRITTEN <n>" each time the
// books holding edits 1..n are stored. It starts with "START <n>" (the first edit it will make, after
// what the books already hold) and ends with "DONE <n>" once <count> edits are made and everything is
// written.
//
//   rukkabooks --replay-edits <count> [--data-dir DIR] [--api-base-url URL]
//
// Edit n: n % 4 == 0 a POS category "c<n>"; 1 a customer "p<n>"; 2 a payment of n paisas from the
// party of edit n - 1 (an entry and its linked cash entry); 3 a cash-in entry of n paisas.
//
// The session's tokens come from a file in the data folder, not the system keyring, which a test
// machine does not have: one line per secret, the key, a space and the secret in Base64. It holds
// tokens in the clear, which is why only this mode reads it.
namespace ReplayEdits {

inline QString optionName()
{
    return QStringLiteral("--replay-edits");
}
inline QString secretsFileName()
{
    return QStringLiteral("replay-secrets.txt");
}

// The same file as a secret store, for the start-up benchmark's prepared folder.
std::unique_ptr<SecretStore> fileSecretStore(const QString &path);

bool requested(int argc, char *argv[]);
// Returns the process's exit status: 0 when done, 2 for a bad count, 3 when another copy holds the
// folder, 4 without a stored session, 5 when the books cannot be read or written.
int run(int argc, char *argv[]);

} // namespace ReplayEdits
