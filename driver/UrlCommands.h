// A telephony URL turned into a command kind, a channel name and the fixed
// command record the phone takes; and the test of the phone's reply.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/MemoryStream.h"
#include "base/Text.h"
#include "ipc/PhoneCommand.h"
#include "options/MyGetOpts.h"

enum class TCommandKind { None, Call, HangUp, Mute, File };

extern const char ChannelBaseTitle[];
// The title of the phone instance with that identifier: the base title, and
// "_n" for an identifier n above 0.
std::string ChannelNameOf(int32_t phoneId);
// The identifier that phone parameters give with the option PHONEID=n, read
// as the option table reads a command line (leading '/', '-' or '&', names
// compared by same): 0 without the option; false when its value is no
// number, so that no channel can be told.
bool PhoneIdOfParams(const std::string& params, TCharNext next, TSameText same, int32_t& id);
// The phone's command line when a call starts it: "/MULTIPLE /PHONEID=n
// /nosplash" for an identifier n above 0, else "/nosplash".
std::string PhoneStartParams(int32_t phoneId);
// The identifier of a window title that a link can address: the base title
// alone (0) or with "_n" (n above 0, no leading zero), letters in any case
// as the window search compares them; false for any other title.
bool PhoneIdOfTitle(const std::string& title, int32_t& id);

// Everything the URL's classification leaves for delivery and the file-line
// writer.
struct TUrlCommand {
    std::string Url;    // trimmed, less every prefix that matched
    std::string Query;  // the URL itself when there was no '?'
    bool QueryGiven = false;  // a query came after '?'
    TCommandKind Kind = TCommandKind::None;
    int32_t PhoneId = 0;
    std::string ChannelName;
    TPhoneCommand Request = {};
    bool SendWanted = false;
    bool PhoneStart = false;
    std::string FilePath;  // file kind only
};

using TExpandFn = std::string (*)(const std::string&);

// Classifies parameter 1; expand (when given) turns the text after "FILE:"
// into the path;
// next steps through the text where the record's 255 bytes cut it.
TUrlCommand ClassifyUrl(const std::string& param1, TExpandFn expand, TCharNext next = SingleByteCharNext);

// The password of the user part ("user:password@host") of the link in
// parameter 1, as the link holds it: for a command to the phone, what stands
// between the first ':' after the prefixes and the last '@' of the link,
// whatever it holds ('/', '?', '@'); empty when there is none.
std::string LinkPassword(const std::string& param1);
// The password in each form a run shows it: as the link holds it, as the
// record holds it (without '/'), and, when the link's '?' stands in it, the
// part that begins the query. None without a password.
std::vector<std::string> LinkPasswordForms(const std::string& param1);

// True when parameter 1, as the URL's classification reads it, opens with a
// call, hang-up, mute or file prefix.
bool IsLink(const std::string& param1);

enum class TRunMode { Quit, Restart, Url, Register, Unregister, Check };
using THasOptionFn = bool (*)(const std::string&);
// quit wins; a run whose parameter 1 is a link is a URL run; otherwise
// restart, check, unregister or register when asked for, in that order.
TRunMode ChooseRunMode(const std::string& param1, THasOptionFn hasOption);
const char* KindName(TCommandKind kind);
bool IsReplyOk(const TMemoryStream& reply);
