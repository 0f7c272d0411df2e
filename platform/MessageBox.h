// The message-box service: modal messages to the user, captioned with the application's name.
//
// The user-interface implementation lives in app/ and carries a call made on a streaming or
// worker thread over to the user-interface thread, waiting for the answer. The tests install a
// CMessageBoxRecorder, which records every message and answers from a script. Callable from any
// thread.
#pragma once

#include <atomic>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "WinTypes.h"

// Buttons and icons, as the flags of a Windows message box.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class IMessageBoxService {
public:
    virtual ~IMessageBoxService() = default;
    // Shows text (UTF-8) with the buttons and icon of flags; returns the button chosen.
    virtual int MessageBox(const std::string& text, UINT flags) = 0;
};

// Installs the service the program's messages go to; returns the previous one.
IMessageBoxService* SetMessageBoxService(IMessageBoxService* service);

// The answer that does nothing the user has not agreed to: IDNO for Yes/No, IDCANCEL for
// OK/Cancel and Yes/No/Cancel, IDOK otherwise.
int CautiousAnswer(UINT flags);

// Shows a message through the installed service. Without one, the text goes to the trace
// channel and the answer is the cautious one (CautiousAnswer).
int MessageBox(const std::string& text, UINT flags = MB_OK);

// Records messages for tests; installs itself while it lives (restoring the previous service).
class CMessageBoxRecorder : public IMessageBoxService {
public:
    struct Entry {
        std::string Text;
        UINT Flags;
    };

    CMessageBoxRecorder();
    ~CMessageBoxRecorder() override;
    CMessageBoxRecorder(const CMessageBoxRecorder&) = delete;
    CMessageBoxRecorder& operator=(const CMessageBoxRecorder&) = delete;

    int MessageBox(const std::string& text, UINT flags) override;

    // Answers for the coming questions, in order; once they are used up a Yes/No question gets
    // DefaultYesNo, a Yes/No/Cancel question IDCANCEL and any other box IDOK.
    void QueueAnswers(std::initializer_list<int> answers);
    std::atomic<int> DefaultYesNo{IDYES};

    std::vector<Entry> Entries();
    std::size_t Count();
    void Clear();

private:
    std::mutex Lock;
    std::vector<Entry> Recorded;   // guarded by Lock
    std::deque<int> Answers;       // guarded by Lock
    IMessageBoxService* Previous = nullptr;
};
