// Fuzz target: the URL's classification from parameter 1 to the command
// kind, the request record and the channel name; and the judgement of a reply of any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "driver/UrlCommands.h"
#include "tests/DoubleByte.h"

static_assert(sizeof(TPhoneCommand) == 258, "the record is 258 bytes");

namespace {
std::string KeepPath(const std::string& s) { return s; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool BeginsWithNoCase(const std::string& s, size_t at, const char* prefix)
{
    size_t n = std::strlen(prefix);
    if (s.size() - at < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Upper(s[at + i]) != prefix[i]) return false;
    return true;
}

bool ContainsNoCase(const std::string& s, const char* word)
{
    for (size_t at = 0; at < s.size(); ++at)
        if (BeginsWithNoCase(s, at, word)) return true;
    return false;
}

std::string Trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// The first non-empty piece between '?' characters, without blanks at its ends.
std::string TrimmedUrl(const std::string& param1)
{
    size_t from = param1.find_first_not_of('?');
    if (from == std::string::npos) return std::string();
    return Trimmed(param1.substr(from, param1.find('?', from) - from));
}

// A file path has no query: everything from the first non-'?' byte on, trimmed.
std::string TrimmedFileUrl(const std::string& param1)
{
    size_t from = param1.find_first_not_of('?');
    return from == std::string::npos ? std::string() : Trimmed(param1.substr(from));
}

void CheckUrlCommand(const std::string& param1)
{
    TUrlCommand urlCommand = ClassifyUrl(param1, KeepPath);
    const TPhoneCommand& r = urlCommand.Request;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&r);

    bool phone = urlCommand.Kind == TCommandKind::Call || urlCommand.Kind == TCommandKind::HangUp ||
                 urlCommand.Kind == TCommandKind::Mute;
    FUZZ_CHECK(urlCommand.SendWanted == phone);
    FUZZ_CHECK(urlCommand.PhoneStart == (urlCommand.Kind == TCommandKind::Call));

    size_t textLength = 0;
    if (urlCommand.Kind == TCommandKind::Call || urlCommand.Kind == TCommandKind::Mute) {
        textLength = urlCommand.Url.size() < 255 ? urlCommand.Url.size() : 255;
        FUZZ_CHECK(std::memcmp(r.Text, urlCommand.Url.data(), textLength) == 0);
    }
    FUZZ_CHECK(r.TextLength == textLength);
    FUZZ_CHECK(r.Code == (urlCommand.Kind == TCommandKind::HangUp ? 1 : urlCommand.Kind == TCommandKind::Mute ? 2 : 0));
    for (size_t i = 2 + textLength; i < sizeof r; ++i) FUZZ_CHECK(bytes[i] == 0);  // trailing byte included
    if (phone) FUZZ_CHECK(urlCommand.Url.find('/') == std::string::npos);

    std::string url = TrimmedUrl(param1);
    bool file = BeginsWithNoCase(url, 0, "FILE:");
    FUZZ_CHECK((urlCommand.Kind == TCommandKind::File) == file);
    if (file) FUZZ_CHECK(urlCommand.FilePath == TrimmedFileUrl(param1).substr(5));
    else FUZZ_CHECK(urlCommand.FilePath.empty());

    std::string base = ChannelBaseTitle;
    if (urlCommand.PhoneId > 0) FUZZ_CHECK(urlCommand.ChannelName == base + "_" + std::to_string(urlCommand.PhoneId));
    else FUZZ_CHECK(urlCommand.ChannelName == base);
    if (!ContainsNoCase(param1, "PHONEID=")) FUZZ_CHECK(urlCommand.PhoneId == 0);

    // A link is what the classification takes as a command: such a run never restarts.
    FUZZ_CHECK(IsLink(param1) == (urlCommand.Kind != TCommandKind::None));
    if (urlCommand.Kind != TCommandKind::None)
        FUZZ_CHECK(ChooseRunMode(param1, [](const std::string& name) { return name == "restart"; }) == TRunMode::Url);

    // In a double-byte code page the cut ends on a character boundary, one byte short at most.
    if (urlCommand.Kind == TCommandKind::Call || urlCommand.Kind == TCommandKind::Mute) {
        const TUrlCommand wide = ClassifyUrl(param1, KeepPath, DoubleByteCharNext);
        const size_t cut = wide.Request.TextLength;
        FUZZ_CHECK(cut <= textLength && cut + 1 >= textLength);
        FUZZ_CHECK(std::memcmp(wide.Request.Text, urlCommand.Url.data(), cut) == 0);
        const char* p = urlCommand.Url.c_str();
        while (p < urlCommand.Url.c_str() + cut) p = *p ? DoubleByteCharNext(p) : p + 1;
        FUZZ_CHECK(p == urlCommand.Url.c_str() + cut);
    }
}

void CheckReply(const uint8_t* data, size_t size)
{
    TMemoryStream reply;
    reply.Write(data, size);
    bool ok = size == 0 || (size == 258 && data[0] == 0 && data[1] == 2 && Upper(static_cast<char>(data[2])) == 'O' &&
                            Upper(static_cast<char>(data[3])) == 'K');
    FUZZ_CHECK(IsReplyOk(reply) == ok);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckUrlCommand(std::string(reinterpret_cast<const char*>(data), size));
    CheckReply(data, size);
    return 0;
}
