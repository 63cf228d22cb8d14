#pragma once
// Plugs the event-callback registry into the storage's key hook: a protected recording without a
// known key is then asked about through the callback registered under id 0, which is called with
// its id, a ProtectedKeyRequest pointer ({path, hint or null}) and its user pointer, and returns
// a key text or null. The facade installs it where it registers the main window's callback.
namespace kd {

// Installs the hook (idempotent, any thread). Without a callback of id 0 (or with a null one)
// the reader is told that nobody can be asked.
void UseEventCallbackForProtectedKeys();

}  // namespace kd
