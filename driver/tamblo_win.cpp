// The main block: the application object, the run mode and the URL's
// classification.
#include <windows.h>

#include <stdexcept>

#include "FileWriter.h"
#include "RunModes.h"
#include "base/Application.h"
#include "base/Text_win.h"
#include "options/MyGetOpts_win.h"
#include "registration/RegisterMode_win.h"
#include "tools/CommonTools_win.h"
#include "trace/Trace.h"
#include "tamblo_version.h"

// A trace line's piece: what, then the text in quotes as Printable writes it.
static std::string Quoted(const char* what, const std::string& text)
{
    std::string line = what;
    return line.append(" \"").append(Printable(text)).append("\"");
}

static void TraceUrlCommand(const TUrlCommand& urlCommand)
{
    // Without a query the link itself is read for PHONEID: the line says so
    // rather than repeating the link.
    Trace(Quoted("url", urlCommand.Url) +
          (urlCommand.QueryGiven ? Quoted(", query", urlCommand.Query) : std::string(", no query")));
    Trace(std::string("kind ") + KindName(urlCommand.Kind));
    if (urlCommand.SendWanted) {
        Trace("code " + std::to_string(urlCommand.Request.Code) +
              Quoted(", text", std::string(urlCommand.Request.Text, urlCommand.Request.TextLength)));
        Trace("phone id " + std::to_string(urlCommand.PhoneId) + ", channel " + urlCommand.ChannelName);
    }
    if (urlCommand.Kind == TCommandKind::File) Trace(Quoted("file", urlCommand.FilePath));
}

// The result of the modes run from a prompt; every other run ends with 0.
static int ExitCode = 0;

static void MainBlock()
{
    Application::Initialize();
    Application::SetTitle("TAMBLO");
    const std::string param1 = GetParam(1);
    switch (ChooseRunMode(param1, HasOption)) {
    case TRunMode::Quit: Trace("mode quit"); return;
    case TRunMode::Restart: Trace("mode restart"); RunRestart(); return;
    case TRunMode::Register: Trace("mode register"); ExitCode = RunRegistration(false); return;
    case TRunMode::Unregister: Trace("mode unregister"); ExitCode = RunRegistration(true); return;
    case TRunMode::Check: Trace("mode check"); ExitCode = RunCheck(TAMBLO_VERSION_TEXT); return;
    case TRunMode::Url: break;
    }
    Trace(Quoted("mode url, parameter 1", param1));
    const TUrlCommand urlCommand = ClassifyUrl(param1, ExpandEnvStr, AnsiCharNext);
    TraceUrlCommand(urlCommand);
    if (urlCommand.SendWanted) DeliverRequest(urlCommand);
    else if (urlCommand.Kind == TCommandKind::File) WriteFileLine(urlCommand);
}

// An error on its way to the last-resort box is traced first: the box may
// stand until someone closes it.
static void TracedMainBlock()
{
    try {
        MainBlock();
    } catch (const std::exception& e) {
        Trace("error box: " + Printable(e.what()));
        EndTrace(1);
        throw;
    } catch (...) {
        Trace("error box: unexpected error");
        EndTrace(1);
        throw;
    }
}

// The trace file is written as a file command writes its file, with the
// trace's own waits, and only where it is a trace file.
static void AppendTraceFile(const std::string& path, const std::string& lines, uint32_t queueWait, uint32_t holderWait)
{
    WriteToFile(path, TWriteMode::Append, lines, {queueWait, holderWait}, TFileKind::Trace);
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // The link's password is known before the first line, which shows it.
    const TRunMode mode = ChooseRunMode(GetParam(1), HasOption);
    const bool forEveryUser = (mode == TRunMode::Register || mode == TRunMode::Unregister) && HasOption("allusers");
    BeginTrace(TAMBLO_VERSION_TEXT, GetCommandLineA(), LinkPasswordForms(GetParam(1)), forEveryUser, AppendTraceFile);
    const int result = Application::Run(TracedMainBlock);
    const int exitCode = result ? result : ExitCode;
    EndTrace(exitCode);
    return exitCode;
}
