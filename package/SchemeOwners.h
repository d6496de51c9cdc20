// The rule of the registration script and the package alike: a link scheme's
// key belongs to tamblo, or to no one, only while it holds nothing but what
// tamblo writes there. Anything else (another name, a verb, an icon, any other
// value) belongs to another program, which then keeps the scheme.
#pragma once
#include <string>
#include <vector>

struct TKeyValue {
    std::string Name;   // empty: the key's default value
    bool IsText = false;  // REG_SZ
    std::string Text;
};

// One key of a scheme: its path below the scheme's key ("" for the key
// itself, e.g. "shell\open") and its values.
struct TKeyContent {
    std::string Path;
    std::vector<TKeyValue> Values;
};

// True when every key is the scheme's own key, shell, shell\open or
// shell\open\command, and every value is the name "URL:<scheme>", an empty
// "URL Protocol", or a command in ourCommands. No keys at all holds nothing.
bool HoldsOnlyOurs(const std::string& scheme, const std::vector<TKeyContent>& keys,
                   const std::vector<std::string>& ourCommands);
