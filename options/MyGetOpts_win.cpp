// The process's own parameters and the option table, over GetCommandLineA,
// CharNextA and the user's locale-aware, case-insensitive comparison.
#include <windows.h>

#include "MyGetOpts_win.h"
#include "base/Text_win.h"
#include "base/Files.h"

bool SameOptionText(const std::string& a, const std::string& b)
{
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

static std::vector<std::string> OptionList;

// The line is cut once, at first use: it does not change while the program
// runs, and cutting it again for every parameter made the option table cost
// time quadratic in the number of parameters.
// The program has one thread: the cut needs no guard of the library's (which
// would bring its thread support into the program).
static std::vector<std::string> CutParams;
static bool Cut = false;

static const std::vector<std::string>& Params()
{
    if (!Cut) CutParams = CutCommandLine(GetCommandLineA(), AnsiCharNext);
    Cut = true;
    return CutParams;
}

int32_t GetParamCount() { return static_cast<int32_t>(Params().size()) - 1; }

std::string GetParam(int32_t index)
{
    // The program's own path, in the ANSI code page as every parameter is;
    // the program itself finds its folder by OwnPath in UTF-8.
    if (index == 0) return OwnPath(TTextCode::Ansi);
    return ParamAt(Params(), index);
}

void BuildOptionList()
{
    OptionList.clear();
    for (int32_t i = 1, n = GetParamCount(); i <= n; ++i) OptionList.push_back(NormaliseOption(GetParam(i)));
}

bool HasOption(const std::string& name) { return HasOptionIn(OptionList, name, SameOptionText); }

std::string GetOptionStr(const std::string& name, const std::string& def)
{
    std::string value = FindOptionValue(OptionList, name, SameOptionText);
    return ExpandNewlines(value.empty() ? def : value, AnsiCharNext);
}

int32_t GetOptionInt(const std::string& name, int32_t def)
{
    int32_t value = 0;
    return TryParseInt(FindOptionValue(OptionList, name, SameOptionText), value) ? value : def;
}

// The table is complete before the main block runs.
static const struct TOptionListInit {
    TOptionListInit() { BuildOptionList(); }
} OptionListInit;
