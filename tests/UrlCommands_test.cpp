// The URL's classification from parameter 1 to kind, text, identifier and
// channel name, and the judgement of the phone's reply.
#include <gtest/gtest.h>

#include <cstring>

#include "driver/UrlCommands.h"
#include "options/MyGetOpts.h"
#include "tests/DoubleByte.h"
#include "tests/Escaped.h"

namespace {
// Marks a path that went through the expansion callback with angle brackets, so an expected
// "<C:/data/x.txt>" proves both that ClassifyUrl called it and exactly which text it handed over.
std::string NoExpand(const std::string& s) { return "<" + s + ">"; }

const std::string Base = "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3";  // the channel's base title

// Text is compared only for the three phone kinds. In None and File rows it stays empty and is not
// looked at, while PhoneId is checked in every row.
struct TUrlCase {
    const char* Param1;
    TCommandKind Kind;
    std::string Text;
    int32_t PhoneId;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TUrlCase. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const TUrlCase& c, std::ostream* os) { *os << '"' << Escaped(c.Param1) << '"'; }

class UrlCommand : public ::testing::TestWithParam<TUrlCase> {};

TEST_P(UrlCommand, ClassifiesAndBuildsTheRequest)
{
    const TUrlCase& c = GetParam();
    TUrlCommand urlCommand = ClassifyUrl(c.Param1, NoExpand);
    EXPECT_EQ(urlCommand.Kind, c.Kind) << c.Param1;
    EXPECT_EQ(urlCommand.PhoneId, c.PhoneId) << c.Param1;
    EXPECT_EQ(urlCommand.ChannelName, c.PhoneId > 0 ? Base + "_" + std::to_string(c.PhoneId) : Base);
    bool phone = c.Kind == TCommandKind::Call || c.Kind == TCommandKind::HangUp || c.Kind == TCommandKind::Mute;
    EXPECT_EQ(urlCommand.SendWanted, phone);
    EXPECT_EQ(urlCommand.PhoneStart, c.Kind == TCommandKind::Call);
    if (phone) {
        EXPECT_EQ(urlCommand.Request.Code, c.Kind == TCommandKind::Call ? 0 : c.Kind == TCommandKind::HangUp ? 1 : 2);
        EXPECT_EQ(std::string(urlCommand.Request.Text, urlCommand.Request.TextLength), c.Text) << c.Param1;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UrlCommand, ::testing::Values(
    TUrlCase{"callto://+123?PHONEID=2", TCommandKind::Call, "+123", 2},
    TUrlCase{"CallTo:123", TCommandKind::Call, "123", 0},
    TUrlCase{"callto:123", TCommandKind::Call, "123", 0},
    TUrlCase{"callto2:123", TCommandKind::Call, "123", 0},
    TUrlCase{"sip:200", TCommandKind::Call, "200", 0},
    TUrlCase{"sip2:200", TCommandKind::Call, "200", 0},
    TUrlCase{"phone:7", TCommandKind::Call, "7", 0},
    TUrlCase{"kalvo:7", TCommandKind::Call, "7", 0},
    TUrlCase{"VIRID:7", TCommandKind::Call, "7", 0},
    TUrlCase{"tel:", TCommandKind::Call, "", 0},
    TUrlCase{"  tel:5  ", TCommandKind::Call, "5", 0},
    TUrlCase{"hangup:", TCommandKind::HangUp, "", 0},
    TUrlCase{"HANGUP://x", TCommandKind::HangUp, "", 0},
    TUrlCase{"mute:1", TCommandKind::Mute, "1", 0},
    TUrlCase{"mute://1", TCommandKind::Mute, "1", 0},
    TUrlCase{"callto:hangup:5", TCommandKind::HangUp, "", 0},
    TUrlCase{"xyz:123", TCommandKind::None, "", 0},
    TUrlCase{"", TCommandKind::None, "", 0},
    TUrlCase{"tel:123?", TCommandKind::Call, "123", 0},
    TUrlCase{"?PHONEID=3", TCommandKind::None, "", 3},
    TUrlCase{"tel:123&PHONEID=4", TCommandKind::Call, "123&PHONEID=4", 4},
    TUrlCase{"tel:1/2/3", TCommandKind::Call, "123", 0},
    TUrlCase{"tel:%41;b:c", TCommandKind::Call, "%41;b:c", 0},
    // The link type goes, one of them only; nothing is decoded (docs/phone.md's table).
    TUrlCase{"sip:alice@host", TCommandKind::Call, "alice@host", 0},
    TUrlCase{"tel:alice@host", TCommandKind::Call, "alice@host", 0},
    TUrlCase{"callto:sip:9", TCommandKind::Call, "sip:9", 0},
    TUrlCase{"tel: 5 ", TCommandKind::Call, " 5", 0},
    TUrlCase{"tel:+1%20555/0100", TCommandKind::Call, "+1%205550100", 0},
    TUrlCase{"tel:9?phoneid=0", TCommandKind::Call, "9", 0},
    TUrlCase{"tel:9?PHONEID=-2", TCommandKind::Call, "9", -2},
    TUrlCase{"tel:9?a=1&&PHONEID=$10", TCommandKind::Call, "9", 16},
    TUrlCase{"tel:9?x?PHONEID=5", TCommandKind::Call, "9", 0},
    // "FILE:" after a phone prefix is text of that command, never a file.
    TUrlCase{"callto:file:x", TCommandKind::Call, "file:x", 0},
    TUrlCase{"mute:FILE:C:/x", TCommandKind::Mute, "FILE:C:x", 0},
    TUrlCase{"file:C:/data/x.txt", TCommandKind::File, "", 0}));

TEST(UrlCommand, FilePathKeepsSlashesAndIsExpanded)
{
    TUrlCommand urlCommand = ClassifyUrl("FILE:C:/data/x.txt", NoExpand);
    EXPECT_EQ(urlCommand.Kind, TCommandKind::File);
    EXPECT_EQ(urlCommand.FilePath, "<C:/data/x.txt>");
    EXPECT_FALSE(urlCommand.SendWanted);
}

// A '?' in a file path is part of the path: the long-path prefixes stay,
// and a file command has no query of its own. Calls still split.
TEST(UrlCommand, FilePathHasNoQuery)
{
    const struct {
        const char* Param1;
        const char* Path;
    } cases[] = {
        {"FILE:\\\\?\\C:\\logs\\x.log", "<\\\\?\\C:\\logs\\x.log>"},
        {"file:\\\\?\\UNC\\server\\share\\x.log", "<\\\\?\\UNC\\server\\share\\x.log>"},
        {"FILE:C:\\x.log?PHONEID=2", "<C:\\x.log?PHONEID=2>"},
        {" FILE:x.log? ", "<x.log?>"},
        {"?FILE:a?b", "<a?b>"},
        {"FILE:x??y", "<x??y>"},
    };
    for (const auto& c : cases) {
        const TUrlCommand urlCommand = ClassifyUrl(c.Param1, NoExpand);
        EXPECT_EQ(urlCommand.Kind, TCommandKind::File) << c.Param1;
        EXPECT_EQ(urlCommand.FilePath, c.Path) << c.Param1;
        EXPECT_EQ(urlCommand.PhoneId, 0) << c.Param1;
        EXPECT_TRUE(IsLink(c.Param1)) << c.Param1;
    }
    const TUrlCommand call = ClassifyUrl("callto:file:x?PHONEID=2", NoExpand);
    EXPECT_EQ(call.Kind, TCommandKind::Call);
    EXPECT_EQ(std::string(call.Request.Text, call.Request.TextLength), "file:x");
    EXPECT_EQ(call.PhoneId, 2);
    EXPECT_TRUE(call.QueryGiven);
}

// Without a query the link itself is read for PHONEID, and the classification tells
// that no query came.
TEST(UrlCommand, WithoutAQueryTheLinkIsReadForTheIdentifier)
{
    const struct {
        const char* Param1;
        bool Given;
        int32_t Id;
    } cases[] = {
        {"callto:1?PHONEID=3", true, 3},
        {"callto:1", false, 0},
        {"callto:1?", false, 0},
        {"callto:1&PHONEID=4", false, 4},
        {"callto:PHONEID=5", false, 0},
    };
    for (const auto& c : cases) {
        const TUrlCommand urlCommand = ClassifyUrl(c.Param1, NoExpand);
        EXPECT_EQ(urlCommand.QueryGiven, c.Given) << c.Param1;
        EXPECT_EQ(urlCommand.PhoneId, c.Id) << c.Param1;
    }
}

TEST(UrlCommand, LongTextIsCutTo255BytesAndTheRestOfTheRecordIsZero)
{
    std::string digits(300, '7');
    TUrlCommand urlCommand = ClassifyUrl("callto:" + digits, NoExpand);
    EXPECT_EQ(urlCommand.Request.TextLength, 255);
    EXPECT_EQ(std::string(urlCommand.Request.Text, 255), digits.substr(0, 255));
    EXPECT_EQ(urlCommand.Request.Trailing, 0);

    TUrlCommand shortCommand = ClassifyUrl("callto:12", NoExpand);
    const char* bytes = reinterpret_cast<const char*>(&shortCommand.Request);
    for (size_t i = 4; i < sizeof(TPhoneCommand); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

// A call text cut at 255 bytes never ends in the lead byte of a character.
TEST(UrlCommand, CutKeepsDoubleByteCharactersWhole)
{
    const std::string kanji = "\x93\xfa";  // one two-byte character
    struct {
        std::string Text;
        size_t Length;
    } cases[] = {
        {std::string(254, '1') + kanji, 254},
        {std::string(253, '1') + kanji, 255},
        {std::string(253, '1') + kanji + "9", 255},
        {std::string(252, '1') + kanji + kanji, 254},
        {std::string(254, '1') + "\x95\\" + "9", 254},  // the trail byte is a backslash
    };
    for (const auto& c : cases) {
        TUrlCommand urlCommand = ClassifyUrl("callto:" + c.Text, NoExpand, DoubleByteCharNext);
        EXPECT_EQ(urlCommand.Request.TextLength, c.Length) << c.Text.size();
        EXPECT_EQ(std::string(urlCommand.Request.Text, urlCommand.Request.TextLength), c.Text.substr(0, c.Length));
        EXPECT_EQ(urlCommand.Request.Text[254] == 0, c.Length == 254);
        // Every byte is a character of its own in a single-byte code page.
        EXPECT_EQ(ClassifyUrl("mute:" + c.Text, NoExpand, SingleByteCharNext).Request.TextLength, 255);
    }
}

// The run mode as the parameters choose it; the option table holds every
// parameter normalised, parameter 1 included.
std::vector<std::string> Options;
// ChooseRunMode asks through a callback that receives nothing but the option name, so the table
// has to sit in Options and be filled before the call.
bool HasOptionInTest(const std::string& name) { return HasOptionIn(Options, name, SameTextAscii); }

// The password of a link's user part, for the trace to hide: between the
// first ':' after the prefixes and the last '@' of the link, whatever it
// holds; none without both, and none for a file command or what is no link.
TEST(LinkPassword, BetweenTheUsersColonAndTheLinksLastAt)
{
    const struct {
        const char* Param1;
        const char* Password;
    } cases[] = {
        {"sip:u:secret@h", "secret"},
        {"SIP://u:secret@h?PHONEID=2", "secret"},
        {"callto:u:p@ss@h", "p@ss"},
        {"callto:u:a:b@h", "a:b"},
        {"mute:u:pw@h", "pw"},
        {"tel:u:@h", ""},
        {"sip:alice@example.com", ""},
        {"sip:u:secret", ""},
        {"sip:u@h:5060", ""},
        {"sip:u:se/cret@h", "se/cret"},
        {"sip:u:se?cret@h", "se?cret"},
        {"sip:u:secret@h/x@y", "secret@h/x"},
        {"callto:sip:u:pw@h", "u:pw"},  // one call prefix: the record holds sip:u:pw@h
        {"sip:x?u:pw@h", "pw"},
        {"FILE:C:\\u:p@x.log", ""},
        {"/register", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkPassword(c.Param1), c.Password) << c.Param1;
}

// Each form the run shows: the link's, the record's without '/', and with
// the link's '?' inside it the part that begins the query.
TEST(LinkPassword, EveryFormTheRunShows)
{
    using TForms = std::vector<std::string>;
    const struct {
        const char* Param1;
        TForms Forms;
    } cases[] = {
        {"sip:u:secret@h", {"secret", "secret"}},
        {"sip://u:se/cret@h", {"se/cret", "secret"}},
        {"sip:u:se?cret@h", {"se?cret", "se?cret", "cret"}},
        {"sip:u:se? /cret@h?PHONEID=2", {"se? /cret", "se? cret", "/cret"}},
        {"sip:u:secret@h?a@b", {"secret@h?a", "secret@h?a", "a"}},
        {"sip:alice@example.com", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkPasswordForms(c.Param1), c.Forms) << c.Param1;
}

TEST(ChooseRunMode, ALinkInParameter1IsAUrlRunWhateverTheOptions)
{
    struct {
        std::vector<std::string> Params;
        TRunMode Mode;
    } cases[] = {
        {{"/restart", "/pid=1", "/exe=quorrel.exe"}, TRunMode::Restart},
        {{"/pid=1", "/exe=quorrel.exe", "/params=x", "/restart"}, TRunMode::Restart},
        {{"-delay=5", "--RESTART"}, TRunMode::Restart},
        {{"/restart", "callto:1"}, TRunMode::Restart},
        // As a link smuggles options in through quotes and blanks.
        {{"callto:123", "/restart", "/pid=1", "/exe=quorrel.exe", "/params=x"}, TRunMode::Url},
        {{"CALLTO:123?PHONEID=2", "restart"}, TRunMode::Url},
        {{"  sip:1", "/restart"}, TRunMode::Url},
        {{"?tel:1", "/restart"}, TRunMode::Url},
        {{"hangup:", "/restart"}, TRunMode::Url},
        {{"mute:1", "/restart"}, TRunMode::Url},
        {{"FILE:x.log", "restart"}, TRunMode::Url},
        {{"virid:", "/restart"}, TRunMode::Url},
        // quit only drops the run, from anywhere.
        {{"callto:1", "/quit"}, TRunMode::Quit},
        {{"/restart", "/quit"}, TRunMode::Quit},
        {{"xyz:1", "/restart"}, TRunMode::Restart},
        {{"callto", "/restart"}, TRunMode::Restart},
        {{}, TRunMode::Url},
        {{"callto:1"}, TRunMode::Url},
        // The registration's modes, never from a link.
        {{"/register"}, TRunMode::Register},
        {{"/register", "/allusers"}, TRunMode::Register},
        {{"-REGISTER"}, TRunMode::Register},
        {{"/unregister"}, TRunMode::Unregister},
        {{"/allusers", "/unregister"}, TRunMode::Unregister},
        {{"callto:1", "/register"}, TRunMode::Url},
        {{"tel:1", "/unregister", "/allusers"}, TRunMode::Url},
        {{"/register", "/quit"}, TRunMode::Quit},
        // The check, with the link it looks at after it; a link first is a click.
        {{"/check"}, TRunMode::Check},
        {{"/check", "callto:1?PHONEID=2"}, TRunMode::Check},
        {{"/check", "/register"}, TRunMode::Check},
        {{"callto:1", "/check"}, TRunMode::Url},
        {{"/check", "/quit"}, TRunMode::Quit},
        {{"/restart", "/check"}, TRunMode::Restart},
    };
    for (const auto& c : cases) {
        Options.clear();
        for (const std::string& p : c.Params) Options.push_back(NormaliseOption(p));
        const std::string param1 = c.Params.empty() ? "" : c.Params[0];
        EXPECT_EQ(ChooseRunMode(param1, HasOptionInTest), c.Mode) << param1 << " +" << c.Params.size() - !c.Params.empty();
    }
}

// Builds a reply of any length: a size below the record truncates it, a larger one pads it with
// zeros. The text must fit into cmd.Text, as the copy does not check it.
TMemoryStream ReplyOf(uint8_t code, const std::string& text, size_t size = sizeof(TPhoneCommand))
{
    TPhoneCommand cmd = {};
    cmd.Code = code;
    cmd.TextLength = static_cast<uint8_t>(text.size());
    std::memcpy(cmd.Text, text.data(), text.size());
    TMemoryStream s;
    std::vector<char> bytes(size, 0);
    std::memcpy(bytes.data(), &cmd, std::min(size, sizeof cmd));
    s.Write(bytes.data(), bytes.size());
    return s;
}

// An empty reply counts as confirmed. Otherwise the code must be 0 and the text exactly "OK" in
// either case. The sizes 257 and 259 lie one byte to each side of the 258-byte record; both still
// carry a complete "OK", so the size alone rejects them.
TEST(IsReplyOk, JudgesBySizeAndContent)
{
    EXPECT_TRUE(IsReplyOk(TMemoryStream()));
    EXPECT_TRUE(IsReplyOk(ReplyOf(0, "OK")));
    EXPECT_TRUE(IsReplyOk(ReplyOf(0, "ok")));
    EXPECT_TRUE(IsReplyOk(ReplyOf(0, "oK")));
    EXPECT_FALSE(IsReplyOk(ReplyOf(1, "OK")));
    EXPECT_FALSE(IsReplyOk(ReplyOf(0, " OK")));
    EXPECT_FALSE(IsReplyOk(ReplyOf(0, "OKAY")));
    EXPECT_FALSE(IsReplyOk(ReplyOf(0, "")));
    EXPECT_FALSE(IsReplyOk(ReplyOf(0, "OK", 257)));
    EXPECT_FALSE(IsReplyOk(ReplyOf(0, "OK", 259)));
    EXPECT_FALSE(IsReplyOk(ReplyOf(0, "OK", 1)));
}
}  // namespace

// A restart's parameters name the phone instance as the option table reads
// a phone's command line; a value that is no number tells no channel.
TEST(PhoneIdOfParams, ReadsTheIdentifierAsTheOptionTableDoes)
{
    const struct {
        const char* Params;
        bool Read;
        int32_t Id;
    } cases[] = {
        {"/MULTIPLE /PHONEID=2 /nosplash", true, 2},
        {"-PHONEID=2", true, 2},
        {"--phoneid=2 /nosplash", true, 2},
        {"&PhoneId=3", true, 3},
        {"PHONEID=4", true, 4},
        {"\"/PHONEID=5\" /restarted", true, 5},
        {"/nosplash", true, 0},
        {"", true, 0},
        {"/phoneid=17", true, 17},
        {"/PHONEID=$10", true, 16},
        {"/PHONEID=0 /nosplash", true, 0},
        {"/PHONEID=-3", true, -3},
        {"/XPHONEID=5", true, 0},
        {"/PHONEID", true, 0},
        {"/PHONEID=x /PHONEID=4", false, 0},
        {"/PHONEID=6x", false, 0},
        {"/PHONEID=", false, 0},
    };
    for (const auto& c : cases) {
        int32_t id = 99;
        EXPECT_EQ(PhoneIdOfParams(c.Params, SingleByteCharNext, SameTextAscii, id), c.Read) << c.Params;
        EXPECT_EQ(id, c.Id) << c.Params;
    }
    EXPECT_EQ(ChannelNameOf(2), "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3_2");
    EXPECT_EQ(ChannelNameOf(0), "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3");
    EXPECT_EQ(ChannelNameOf(-3), "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3");
}

TEST(PhoneIdOfTitle, OnlyTheTitlesALinkCanAddress)
{
    const std::string base = "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3";
    struct {
        std::string Title;
        bool Channel;
        int32_t Id;
    } cases[] = {
        {base, true, 0},
        {base + "_2", true, 2},
        {"quorrel-5d27c0a94e1b4f638a9e0c7b21f4d6e3_17", true, 17},
        {base + "_2147483647", true, 2147483647},
        {base + "_2147483648", false, 0},
        {base + "_0", false, 0},
        {base + "_02", false, 0},
        {base + "_", false, 0},
        {base + "_-2", false, 0},
        {base + "_2x", false, 0},
        {base + "2", false, 0},
        {base + " ", false, 0},
        {base.substr(0, base.size() - 1), false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        int32_t id = -1;
        EXPECT_EQ(PhoneIdOfTitle(c.Title, id), c.Channel) << c.Title;
        if (c.Channel) EXPECT_EQ(id, c.Id) << c.Title;
    }
}
