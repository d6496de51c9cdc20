// Every tamblo that registers its link schemes in a context (a package, a
// "tamblo.exe /register"), so that the schemes a removal frees go to the
// ones still there, the earliest first: the values of
// Software\tamblo\Registrants, each named by the registrant's record key,
// with "<order>|<path of its tamblo.exe>".
#pragma once
#include <string>
#include <vector>

#include "RegistryEdit_win.h"

struct TRegistrant {
    unsigned long Order = 0;
    std::string RecordKey;
    std::string Exe;
};
// The registrants of root ('U', 'M'), the earliest first.
std::vector<TRegistrant> ReadRegistrants(char root);
// Lists recordKey's registrant with exe, at its own place or that of the
// first of earlierKeys listed (which go: a version it replaces), else last;
// its value and the list's keys go into edit's record, so that the removal
// by that record takes them away (the keys when nothing is left in them).
bool ListRegistrant(TRegistryEdit& edit, char root, const std::string& recordKey, const std::string& exe,
                    const std::vector<std::string>& earlierKeys);
// recordKey's registrant entry while it names exe, with the list's keys, as
// a record names them: for a registration whose record is lost.
std::vector<TRecordEntry> RegistrantEntries(char root, const std::string& recordKey, const std::string& exe);
