#include "platform/known_folders.h"
#include "platform/process_tree.h"
#include "utils/windows_command_line.h"

#include <QProcess>

#include <string>
#include <vector>
#include <windows.h>

struct ProcessTree::State
{
    HANDLE job = nullptr;
    std::wstring application;
    std::wstring commandLine; // CreateProcessW may write into it
    std::vector<unsigned char> attributeBuffer;
    bool attributesInitialised = false;
    bool createdInJob = false;
    bool ending = false; // terminate() was called
    QMetaObject::Connection joinAfterStart;
    STARTUPINFOEXW startupInfo{};

    ~State()
    {
        if (attributesInitialised) {
            DeleteProcThreadAttributeList(attributeList());
        }
        if (job != nullptr) {
            CloseHandle(job);
        }
    }

    LPPROC_THREAD_ATTRIBUTE_LIST attributeList()
    {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    }

    // Has the interpreter created inside the job, so that not even its first child can escape
    // between the start and an assignment made afterwards (Windows 10 and later).
    bool createInJob(const STARTUPINFOW* qtStartupInfo)
    {
#ifdef PROC_THREAD_ATTRIBUTE_JOB_LIST
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributeBuffer.resize(size);
        if (!InitializeProcThreadAttributeList(attributeList(), 1, 0, &size)) {
            return false;
        }
        attributesInitialised = true;
        if (!UpdateProcThreadAttribute(
                attributeList(), 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof(job), nullptr, nullptr)) {
            return false;
        }
        startupInfo.StartupInfo = *qtStartupInfo; // keeps the redirected standard handles
        startupInfo.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        startupInfo.lpAttributeList = attributeList();
        return true;
#else
        Q_UNUSED(qtStartupInfo);
        return false;
#endif
    }

    void setKillOnClose(bool on)
    {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = on ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
};

ProcessTree::ProcessTree(QProcess& process, const QString& command)
    : process_(process)
    , state_(std::make_unique<State>())
{
    State& s = *state_;
    const QString interpreter = known_folders::commandInterpreter();
    s.application = interpreter.toStdWString();
    s.commandLine = windows_command_line::interpreterCommandLine(interpreter, command).toStdWString();
    s.job = CreateJobObjectW(nullptr, nullptr);
    if (s.job != nullptr) {
        // Should this run be abandoned without an orderly end, closing the handle ends the tree.
        s.setKillOnClose(true);
    }

    process.setProgram(interpreter);
    process.setArguments({});
    process.setCreateProcessArgumentsModifier([&s](QProcess::CreateProcessArguments* args) {
        args->applicationName = s.application.c_str();
        args->arguments = s.commandLine.data();
        // A console program started by a program without a console would open a window of its own.
        args->flags = (args->flags & ~static_cast<unsigned long>(CREATE_NEW_CONSOLE)) | CREATE_NO_WINDOW;
        if (s.job != nullptr && s.createInJob(args->startupInfo)) {
            args->startupInfo = &s.startupInfo.StartupInfo;
            args->flags |= EXTENDED_STARTUPINFO_PRESENT;
            s.createdInJob = true;
        }
    });
    s.joinAfterStart = QObject::connect(&process, &QProcess::started, &process, [&process, &s] {
        if (s.job == nullptr || s.createdInJob) {
            return;
        }
        // Fallback when the job could not be given at creation: join it right after the start.
        HANDLE handle =
            OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.processId()));
        if (handle != nullptr) {
            AssignProcessToJobObject(s.job, handle);
            CloseHandle(handle);
        }
    });
}

ProcessTree::~ProcessTree()
{
    process_.setCreateProcessArgumentsModifier({});
    QObject::disconnect(state_->joinAfterStart);
    if (process_.state() != QProcess::NotRunning) {
        killAll();
    } else if (state_->job != nullptr) {
        // The command has ended by itself. Programs it started to go on by themselves ("start
        // notepad") are the user's intent and must not end with the job handle.
        state_->setKillOnClose(false);
    }
}

void ProcessTree::killAll()
{
    if (process_.state() == QProcess::NotRunning) {
        // What a tree asked to end left behind still belongs to its job.
        if (state_->ending && state_->job != nullptr) {
            TerminateJobObject(state_->job, 1);
        }
        return;
    }
    // The interpreter first, so that QProcess records its own kill; then the rest of the tree.
    process_.kill();
    if (state_->job != nullptr) {
        TerminateJobObject(state_->job, 1);
    }
}

void ProcessTree::terminate()
{
    // Console programs started without a console window take no request to close: the tree ends
    // at once.
    state_->ending = true;
    killAll();
}

bool ProcessTree::isAlive() const
{
    if (process_.state() != QProcess::NotRunning) {
        return true;
    }
    if (!state_->ending || state_->job == nullptr) {
        return false;
    }
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return QueryInformationJobObject(
               state_->job, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting), nullptr) &&
           accounting.ActiveProcesses > 0;
}

int ProcessTree::exitCode() const
{
    return process_.exitCode();
}
