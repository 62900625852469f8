// A test tool for the Windows build under Wine: starts a program with its
// standard input and output on pipes made here with CreatePipe, and copies
// this process's own standard input and output to and from them.
//
// Wine cannot peek at a pipe that was made on the Linux side, so a program
// started straight from a Linux test would never see keys waiting on its
// standard input; pipes made by a Windows process behave as on Windows.
//
//   pentad_launch [--socket PORT DROPFILE] [--console [--new-group]]
//                 [--ctrl-c-when FILE] PROGRAM [ARGS...]
//
// With --socket it first connects a socket to 127.0.0.1:PORT, makes the
// handle inheritable and writes it into line 2 of the DOOR32.SYS DROPFILE,
// as a BBS hands its caller's connection to a door. The end of this
// process's standard input closes the program's. Exits with the program's
// exit status. With PENTAD_LAUNCH_SOCKET_MODE naming a file, it writes
// there, once the program has ended, whether the socket it handed over is
// blocking and whether it takes urgent data in line (SO_OOBINLINE), as
// "blocking, urgent data apart": what a BBS finds when it takes its
// connection back.
//
// Winsock cannot read the mode back; a read that waits for nothing tells:
// a blocking socket waits out its receive time limit, a non-blocking one
// reports WSAEWOULDBLOCK at once.
//
// With --console the program gets this process's own console as its
// standard input and output instead of pipes, as a door run from a BBS's
// console window has it; --new-group starts it in a process group of its
// own, which starts it with Ctrl-C ignored, as some BBSes start their
// doors. With --ctrl-c-when as well, once FILE exists, the console gets a
// Ctrl-C (GenerateConsoleCtrlEvent, to this process's group and the
// program's; this process stays), and standard error gets the console's
// modes before the program started, when the Ctrl-C went out and after the
// program ended:
//   input before 0x1f7 during 0x1f1 after 0x1f7
//   output before 0x3 during 0x7 after 0x3
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

static std::string Quoted(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
        else quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

static int Fail(const char* what)
{
    fprintf(stderr, "pentad_launch: %s failed (error %lu)\n", what, static_cast<unsigned long>(GetLastError()));
    return 2;
}

// Line 2 of a DOOR32.SYS is the handle of the caller's connection.
static bool WriteHandleIntoDropfile(const char* path, SOCKET handle)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return false;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    fclose(file);
    size_t first = text.find('\n');
    if (first == std::string::npos) return false;
    size_t second = text.find_first_of("\r\n", first + 1);
    if (second == std::string::npos) second = text.size();
    text.replace(first + 1, second - first - 1, std::to_string(static_cast<unsigned long long>(handle)));
    file = fopen(path, "wb");
    if (file == nullptr) return false;
    fwrite(text.data(), 1, text.size(), file);
    return fclose(file) == 0;
}

static SOCKET ConnectInheritable(int port)
{
    WSADATA data;
    if (WSAStartup(0x0202, &data) != 0) return INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return INVALID_SOCKET;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return s;
}

static const char* SocketMode(SOCKET s)
{
    DWORD limit = 200;  // milliseconds
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    char byte;
    if (recv(s, &byte, 1, MSG_PEEK) != SOCKET_ERROR) return "unknown: data or the end came";
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return "non-blocking";
    if (error == WSAETIMEDOUT) return "blocking";
    return "unknown: an error";
}

static void WriteSocketMode(SOCKET s)
{
    const char* path = getenv("PENTAD_LAUNCH_SOCKET_MODE");
    if (path == nullptr || s == INVALID_SOCKET) return;
    FILE* file = fopen(path, "wb");
    if (file == nullptr) return;
    BOOL inLine = FALSE;
    int size = sizeof inLine;
    bool known = getsockopt(s, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<char*>(&inLine), &size) == 0;
    fprintf(file, "%s, urgent data %s", SocketMode(s), !known ? "unknown" : inLine ? "in line" : "apart");
    fclose(file);
}

static HANDLE childInput = nullptr;  // this end of the program's standard input

static DWORD WINAPI CopyInput(void*)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD got, put;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0)
        if (!WriteFile(childInput, buffer, got, &put, nullptr)) break;
    CloseHandle(childInput);
    return 0;
}

// The console's own input and output, whatever the standard handles are.
struct ConsoleModes {
    DWORD input = 0, output = 0;
};

static DWORD ModeOf(const char* device)
{
    HANDLE handle = CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE) return 0;
    GetConsoleMode(handle, &mode);
    CloseHandle(handle);
    return mode;
}

static ConsoleModes CurrentModes()
{
    ConsoleModes modes;
    modes.input = ModeOf("CONIN$");
    modes.output = ModeOf("CONOUT$");
    return modes;
}

// The Ctrl-C this process sends reaches it too; it is for the program only.
static BOOL WINAPI StayRunning(DWORD)
{
    return TRUE;
}

// Waits until the file exists or the program has ended; true for the file.
static bool WaitForFile(const char* path, HANDLE process)
{
    while (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) return false;
    return true;
}

// Sends the Ctrl-C once the file exists, then reports the console's modes.
// Windows sends a Ctrl-C to every process on the console whatever the
// group named; Wine to the group named only, 0 being the sender's own.
static void CtrlCWhen(const char* path, const PROCESS_INFORMATION& program, bool ownGroup,
                      const ConsoleModes& before)
{
    HANDLE process = program.hProcess;
    ConsoleModes during = before;
    if (WaitForFile(path, process)) {
        during = CurrentModes();
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) Fail("GenerateConsoleCtrlEvent");
        if (ownGroup) GenerateConsoleCtrlEvent(CTRL_C_EVENT, program.dwProcessId);
    }
    WaitForSingleObject(process, INFINITE);
    ConsoleModes after = CurrentModes();
    fprintf(stderr, "input before 0x%lx during 0x%lx after 0x%lx\n", static_cast<unsigned long>(before.input),
            static_cast<unsigned long>(during.input), static_cast<unsigned long>(after.input));
    fprintf(stderr, "output before 0x%lx during 0x%lx after 0x%lx\n", static_cast<unsigned long>(before.output),
            static_cast<unsigned long>(during.output), static_cast<unsigned long>(after.output));
    fflush(stderr);
}

[[noreturn]] static void ExitWithStatusOf(HANDLE process)
{
    WaitForSingleObject(process, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    ExitProcess(status);
}

int main(int argc, char** argv)
{
    int first = 1;
    SOCKET s = INVALID_SOCKET;
    bool onConsole = false, newGroup = false;
    const char* ctrlCFile = nullptr;
    for (;;) {
        if (argc > first + 3 && strcmp(argv[first], "--socket") == 0) {
            s = ConnectInheritable(atoi(argv[first + 1]));
            if (s == INVALID_SOCKET) return Fail("connecting the socket");
            if (!WriteHandleIntoDropfile(argv[first + 2], s)) return Fail("writing the dropfile");
            first += 3;
        } else if (argc > first + 1 && strcmp(argv[first], "--console") == 0) {
            onConsole = true;
            first += 1;
        } else if (argc > first + 1 && strcmp(argv[first], "--new-group") == 0) {
            newGroup = true;
            first += 1;
        } else if (argc > first + 2 && strcmp(argv[first], "--ctrl-c-when") == 0) {
            ctrlCFile = argv[first + 1];
            first += 2;
        } else {
            break;
        }
    }
    if (argc <= first || ((ctrlCFile != nullptr || newGroup) && !onConsole)) {
        fprintf(stderr, "usage: pentad_launch [--socket PORT DROPFILE] [--console [--new-group]] "
                        "[--ctrl-c-when FILE] PROGRAM [ARGS...]\n");
        return 2;
    }
    ConsoleModes before = CurrentModes();
    if (ctrlCFile != nullptr) SetConsoleCtrlHandler(StayRunning, TRUE);

    std::string commandLine;
    for (int i = first; i < argc; ++i) {
        if (i > first) commandLine += ' ';
        commandLine += Quoted(argv[i]);
    }
    std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back('\0');

    if (onConsole) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        DWORD flags = newGroup ? CREATE_NEW_PROCESS_GROUP : 0;
        if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                            &process))
            return Fail("CreateProcess");
        CloseHandle(process.hThread);
        if (ctrlCFile != nullptr) CtrlCWhen(ctrlCFile, process, newGroup, before);
        ExitWithStatusOf(process.hProcess);
    }

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE inRead, inWrite, outRead, outWrite;
    if (!CreatePipe(&inRead, &inWrite, &inheritable, 0)) return Fail("CreatePipe");
    if (!CreatePipe(&outRead, &outWrite, &inheritable, 0)) return Fail("CreatePipe");
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return Fail("CreateProcess");
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(process.hThread);

    childInput = inWrite;
    CloseHandle(CreateThread(nullptr, 0, CopyInput, nullptr, 0, nullptr));

    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[4096];
    DWORD got, put;
    while (ReadFile(outRead, buffer, sizeof buffer, &got, nullptr) && got > 0)
        if (!WriteFile(output, buffer, got, &put, nullptr)) break;

    WaitForSingleObject(process.hProcess, INFINITE);
    WriteSocketMode(s);
    ExitWithStatusOf(process.hProcess);
}
