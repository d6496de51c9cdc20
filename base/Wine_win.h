// Whether the program runs under Wine.
#pragma once

// Told by Wine's loader's own export (ntdll's wine_get_version), which no
// Windows has and no user can add; never by a registry key, which any user
// can make.
bool UnderWine();
