#pragma once

/// libsodium must be initialised once before its random source and its
/// fastest implementations are used.
namespace nuvrel::archive {

/// Initialises libsodium on first use (thread-safe, idempotent). Ends the
/// process when the library cannot start: without it there is no random
/// source to encrypt with.
void ensure_sodium();

/// Writes `message` and a line feed to standard error and aborts the process.
/// For assertions that no input can trigger.
[[noreturn]] void die(const char* message);

}  // namespace nuvrel::archive
