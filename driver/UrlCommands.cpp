// The URL's classification: split at '?', the prefix tables, the channel
// name and the request record.
#include "UrlCommands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "registration/LinkSchemes.h"
#include "base/Text.h"
#include "options/MyGetOpts.h"
#include "tools/CommonTools.h"

const char ChannelBaseTitle[] = PHONE_CHANNEL_BASE_TITLE;

std::string ChannelNameOf(int32_t phoneId)
{
    char title[PHONE_CHANNEL_TITLE_SIZE];
    PhoneChannelTitle(title, phoneId);
    return title;
}

bool PhoneIdOfParams(const std::string& params, TCharNext next, TSameText same, int32_t& id)
{
    id = 0;
    // Cut and matched as the option table does a command line: the first
    // PHONEID option counts, written with '/', '-' or '&' and in any case.
    const char* p = params.c_str();
    for (std::string param = ReadParam(p, next); !param.empty(); param = ReadParam(p, next)) {
        const std::string option = NormaliseOption(param);
        const std::string::size_type eq = option.find('=');
        if (eq == std::string::npos || !same(option.substr(0, eq), "PHONEID")) continue;
        return TryParseInt(option.substr(eq + 1), id);
    }
    return true;
}

std::string PhoneStartParams(int32_t phoneId)
{
    return phoneId > 0 ? "/MULTIPLE /PHONEID=" + std::to_string(phoneId) + " /nosplash" : "/nosplash";
}

bool PhoneIdOfTitle(const std::string& title, int32_t& id)
{
    const size_t base = sizeof ChannelBaseTitle - 1;
    id = 0;
    if (title.size() < base || !SameTextAscii(title.substr(0, base), ChannelBaseTitle)) return false;
    if (title.size() == base) return true;
    const std::string digits = title.substr(base + 1);
    if (title[base] != '_' || digits.empty() || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return TryParseInt(digits, id) && id > 0;
}

namespace {
struct TPrefixTable {
    TCommandKind Kind;
    std::vector<std::string> Entries;
};

std::vector<std::string> CallPrefixes()
{
    std::vector<std::string> prefixes;
    for (const char* scheme : LinkSchemes) prefixes.push_back(UpperAscii(scheme) + ":");
    return prefixes;
}

const TPrefixTable PhoneTables[] = {
    {TCommandKind::Call, CallPrefixes()},
    {TCommandKind::HangUp, {"HANGUP:"}},
    {TCommandKind::Mute, {"MUTE:"}},
};

bool RemovePrefix(std::string& url, const std::string& entry)
{
    if (!StartsWithAscii(url, entry)) return false;
    url.erase(0, entry.size());
    return true;
}

// At most the record's 255 bytes, and never half of a double-byte character:
// a character that would not fit whole is left out with all after it.
void SetText(TPhoneCommand& cmd, const std::string& text, TCharNext next)
{
    const char* begin = text.c_str();
    const char* end = begin + std::min<size_t>(text.size(), sizeof cmd.Text);
    const char* p = begin;
    while (p < end) {
        const char* n = *p ? next(p) : p + 1;
        if (n <= p) n = p + 1;
        if (n > end) break;
        p = n;
    }
    const size_t length = static_cast<size_t>(p - begin);
    cmd.TextLength = static_cast<uint8_t>(length);
    std::memcpy(cmd.Text, begin, length);
}

const char FilePrefix[] = "FILE:";

// A file path has no query: a '?' in it is part of the path, as in the
// \\?\ and \\?\UNC\ prefixes of long paths. So a URL that opens with
// "FILE:" runs from its first piece to the end of parameter 1, and has no
// query of its own.
void SplitParam1(const std::string& param1, std::string& url, std::string& query)
{
    std::vector<std::string> pieces;
    SplitString(param1, '?', &pieces);
    if (pieces.size() > 0) url = Trim(pieces[0]);
    if (StartsWithAscii(url, FilePrefix)) {
        url = Trim(param1.substr(param1.find_first_not_of('?')));
        return;
    }
    if (pieces.size() > 1) query = Trim(pieces[1]);
}
}  // namespace

bool IsLink(const std::string& param1)
{
    std::string url, query;
    SplitParam1(param1, url, query);
    for (const TPrefixTable& table : PhoneTables)
        for (const std::string& entry : table.Entries)
            if (StartsWithAscii(url, entry)) return true;
    return StartsWithAscii(url, FilePrefix);
}

TRunMode ChooseRunMode(const std::string& param1, THasOptionFn hasOption)
{
    if (hasOption("quit")) return TRunMode::Quit;
    // The shell puts a clicked link into the command line as it stands, and a
    // link may carry quotes and blanks that add options of its own: a run that
    // a link opens is a URL run, whatever else the parameters hold.
    if (IsLink(param1)) return TRunMode::Url;
    if (hasOption("restart")) return TRunMode::Restart;
    if (hasOption("check")) return TRunMode::Check;
    if (hasOption("unregister")) return TRunMode::Unregister;
    return hasOption("register") ? TRunMode::Register : TRunMode::Url;
}

TUrlCommand ClassifyUrl(const std::string& param1, TExpandFn expand, TCharNext next)
{
    TUrlCommand urlCommand;
    SplitParam1(param1, urlCommand.Url, urlCommand.Query);
    urlCommand.QueryGiven = !urlCommand.Query.empty();
    if (!urlCommand.QueryGiven) urlCommand.Query = urlCommand.Url;

    for (const TPrefixTable& table : PhoneTables) {
        for (const std::string& entry : table.Entries) {
            if (!RemovePrefix(urlCommand.Url, entry)) continue;
            urlCommand.Kind = table.Kind;
            urlCommand.Url.erase(std::remove(urlCommand.Url.begin(), urlCommand.Url.end(), '/'), urlCommand.Url.end());
            break;
        }
    }
    // A file command only when "FILE:" opens the URL: after a phone prefix it is
    // text of that command, so a link cannot turn a call into a file write.
    if (urlCommand.Kind == TCommandKind::None && RemovePrefix(urlCommand.Url, FilePrefix)) {
        urlCommand.Kind = TCommandKind::File;
        urlCommand.FilePath = expand ? expand(urlCommand.Url) : urlCommand.Url;
    }

    if (!urlCommand.Query.empty()) urlCommand.PhoneId = ExtractPhoneId(urlCommand.Query);
    urlCommand.ChannelName = ChannelNameOf(urlCommand.PhoneId);

    switch (urlCommand.Kind) {
    case TCommandKind::Call:
        urlCommand.Request.Code = PhoneCodeCall;
        SetText(urlCommand.Request, urlCommand.Url, next);
        break;
    case TCommandKind::HangUp: urlCommand.Request.Code = PhoneCodeHangUp; break;
    case TCommandKind::Mute:
        urlCommand.Request.Code = PhoneCodeMute;
        SetText(urlCommand.Request, urlCommand.Url, next);
        break;
    default: break;
    }
    urlCommand.SendWanted = urlCommand.Kind == TCommandKind::Call || urlCommand.Kind == TCommandKind::HangUp ||
                            urlCommand.Kind == TCommandKind::Mute;
    urlCommand.PhoneStart = urlCommand.Kind == TCommandKind::Call;
    return urlCommand;
}

namespace {
// Where the password stands in parameter 1: from the ':' of the user part
// (the first one after the prefixes, which hold one each) to the last '@'
// of the link, whatever it holds between them ('/', '?', '@'). False when
// there is none.
bool FindPassword(const std::string& param1, size_t& begin, size_t& end)
{
    const TUrlCommand urlCommand = ClassifyUrl(param1, nullptr);
    if (!urlCommand.SendWanted) return false;
    long prefixes = 0;
    for (size_t i = 0; i < param1.size() && param1[i] != '?'; ++i) prefixes += param1[i] == ':';
    for (char c : urlCommand.Url) prefixes -= c == ':';
    size_t colon = std::string::npos;
    for (; prefixes >= 0 && (colon = param1.find(':', colon + 1)) != std::string::npos; --prefixes) {
    }
    end = param1.rfind('@');
    begin = colon + 1;
    return colon != std::string::npos && end != std::string::npos && end > begin;
}
}  // namespace

std::string LinkPassword(const std::string& param1)
{
    size_t begin = 0, end = 0;
    return FindPassword(param1, begin, end) ? param1.substr(begin, end - begin) : std::string();
}

std::vector<std::string> LinkPasswordForms(const std::string& param1)
{
    size_t begin = 0, end = 0;
    if (!FindPassword(param1, begin, end)) return {};
    const std::string password = param1.substr(begin, end - begin);
    std::string record = password;
    record.erase(std::remove(record.begin(), record.end(), '/'), record.end());
    std::vector<std::string> forms = {password, record};
    // Cut at the link's first '?', the URL ends inside the password (the
    // record's form, cut short) and the query begins with the rest of it.
    const size_t cut = param1.find('?');
    if (cut >= begin && cut < end) {
        size_t from = cut + 1;
        while (from < end && static_cast<unsigned char>(param1[from]) <= 32) ++from;
        forms.push_back(param1.substr(from, end - from));
    }
    return forms;
}

const char* KindName(TCommandKind kind)
{
    switch (kind) {
    case TCommandKind::Call: return "call";
    case TCommandKind::HangUp: return "hang up";
    case TCommandKind::Mute: return "mute";
    case TCommandKind::File: return "file";
    default: return "none";
    }
}

bool IsReplyOk(const TMemoryStream& reply)
{
    if (reply.Size() == 0) return true;
    if (reply.Size() != sizeof(TPhoneCommand)) return false;
    TPhoneCommand cmd;
    std::memcpy(&cmd, reply.Memory(), sizeof cmd);
    return cmd.Code == 0 && SameTextAscii(std::string(cmd.Text, cmd.TextLength), PHONE_CONFIRMATION_TEXT);
}
