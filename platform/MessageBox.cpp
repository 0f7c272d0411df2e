/*
 * Sends each message to the service held in one atomic pointer, or to the trace channel with a
 * cautious answer when that pointer is null. A recorder swaps itself into the pointer when built
 * and puts the earlier service back when destroyed, so nested recorders must go in reverse order
 * of creation.
 */
#include "MessageBox.h"

#include <atomic>

#include "Trace.h"

namespace {
std::atomic<IMessageBoxService*> InstalledService{nullptr};
}

IMessageBoxService* SetMessageBoxService(IMessageBoxService* service)
{
    return InstalledService.exchange(service);
}

int MessageBox(const std::string& text, UINT flags)
{
    IMessageBoxService* service = InstalledService.load();
    if (service != nullptr)
        return service->MessageBox(text, flags);
    Trace("MessageBox: %s\n", text.c_str());
    return CautiousAnswer(flags);
}

int CautiousAnswer(UINT flags)
{
    // The mask drops the icon bits: MB_YESNO | MB_ICONQUESTION is 0x24, which leaves 4 and gives
    // IDNO.
    switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
        return IDNO;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

CMessageBoxRecorder::CMessageBoxRecorder()
{
    Previous = SetMessageBoxService(this);
}

CMessageBoxRecorder::~CMessageBoxRecorder()
{
    SetMessageBoxService(Previous);
}

int CMessageBoxRecorder::MessageBox(const std::string& text, UINT flags)
{
    std::lock_guard guard(Lock);
    Recorded.push_back({text, flags});
    // A queued answer is returned as it stands, whatever buttons flags asks for.
    if (!Answers.empty()) {
        int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
        return DefaultYesNo.load();
    case MB_YESNOCANCEL:
        return IDCANCEL;
    // OK/Cancel lands here too and gets IDOK, unlike in CautiousAnswer.
    default:
        return IDOK;
    }
}

void CMessageBoxRecorder::QueueAnswers(std::initializer_list<int> answers)
{
    std::lock_guard guard(Lock);
    Answers.insert(Answers.end(), answers.begin(), answers.end());
}

std::vector<CMessageBoxRecorder::Entry> CMessageBoxRecorder::Entries()
{
    std::lock_guard guard(Lock);
    return Recorded;
}

std::size_t CMessageBoxRecorder::Count()
{
    std::lock_guard guard(Lock);
    return Recorded.size();
}

void CMessageBoxRecorder::Clear()
{
    std::lock_guard guard(Lock);
    Recorded.clear();
    Answers.clear();
}
