// Running the echo child of the process tests and reading what it reported.
#include "EchoChild.h"

#include <stdexcept>

#include "tests/e2e/Harness.h"

namespace platform {

using e2e::OwnPath;

std::string PlaceChild(const std::string& folder, const std::string& name)
{
    std::string path = OwnPath();
    std::string from = path.substr(0, path.find_last_of("\\/:") + 1) + name, to = folder + name;
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) throw std::runtime_error("cannot copy " + from + " to " + to);
    return to;
}

std::string ExpectEchoReport(const std::string& folder, const std::string& name)
{
    std::string path = folder + name;
    DeleteFileA(path.c_str());
    SetEnvironmentVariableA("ECHO_CHILD_OUT", path.c_str());
    return path;
}

static std::string Field(const std::string& text, const std::string& key)
{
    std::string::size_type at = text.find("\n" + key + "=");
    if (at == std::string::npos) return std::string();
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

TEchoReport ReadEchoReport(const std::string& path, DWORD timeoutMs)
{
    TEchoReport report;
    // The move that puts the child's finished report into place renames it
    // through a handle open for deleting and closes that handle just after:
    // in that moment the name is there, but a reader that does not share
    // deleting is refused and reads nothing. Wait for a read that holds the
    // whole report, which ends with a newline.
    std::string text;
    auto whole = [&] {
        text = e2e::PathExists(path) ? e2e::ReadFileBytes(path) : std::string();
        return !text.empty() && text.back() == '\n';
    };
    if (!e2e::WaitUntil(whole, timeoutMs)) return report;
    text = "\n" + text;
    report.Found = true;
    report.Pid = static_cast<uint32_t>(std::stoul("0" + Field(text, "pid")));
    report.CommandLine = Field(text, "cmd");
    report.CurrentDir = Field(text, "cwd");
    report.Parent = Field(text, "parent");
    return report;
}

}  // namespace platform
