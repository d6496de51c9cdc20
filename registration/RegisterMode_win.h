// The registration mode of tamblo.exe ("/register", "/unregister").
#pragma once

// Register the running tamblo.exe (remove: take the registration away);
// the exit code, 0 when it worked.
int RunRegistration(bool remove);
