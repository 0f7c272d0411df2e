// The SANE backend as a hostile client drives it: the library loaded as SANE's dll backend loads
// it (dlopen, then the sane_vistrel_* names), and a sequence of entry-point calls with any
// values, on a simulated scanner the input chooses (directly, through the fake V4L2 driver or
// over the fake USB bus; the holder in or out, taken out or pulled out in the middle). Every
// value buffer is exactly the option's size, so a read or write past it is seen. Checked: what
// the standard promises a program (a read never returns more than asked, and 0 bytes with any
// status but GOOD; parameters that describe their rows; no descriptor beyond the last option).
// Each input ends with sane_exit, so the next one starts from a backend without a handle.
#include <dlfcn.h>
#include <sane/sane.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FuzzInput.h"

namespace {

struct Backend {
    SANE_Status (*Init)(SANE_Int*, SANE_Auth_Callback) = nullptr;
    void (*Exit)() = nullptr;
    SANE_Status (*GetDevices)(const SANE_Device***, SANE_Bool) = nullptr;
    SANE_Status (*Open)(SANE_String_Const, SANE_Handle*) = nullptr;
    void (*Close)(SANE_Handle) = nullptr;
    const SANE_Option_Descriptor* (*Descriptor)(SANE_Handle, SANE_Int) = nullptr;
    SANE_Status (*Control)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) = nullptr;
    SANE_Status (*Parameters)(SANE_Handle, SANE_Parameters*) = nullptr;
    SANE_Status (*Start)(SANE_Handle) = nullptr;
    SANE_Status (*Read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*) = nullptr;
    void (*Cancel)(SANE_Handle) = nullptr;
    SANE_Status (*SetIoMode)(SANE_Handle, SANE_Bool) = nullptr;
    SANE_Status (*SelectFd)(SANE_Handle, SANE_Int*) = nullptr;
};

template <typename F> void Bind(void* library, F& function, const char* name)
{
    char full[64];
    std::snprintf(full, sizeof full, "sane_vistrel_%s", name);
    function = reinterpret_cast<F>(dlsym(library, full));
    if (function == nullptr) {
        std::fprintf(stderr, "%s is missing\n", full);
        std::abort();
    }
}

const Backend& Loaded()
{
    static const Backend backend = [] {
        Backend b;
        void* library = dlopen(VISTREL_SANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            std::abort();
        }
        Bind(library, b.Init, "init");
        Bind(library, b.Exit, "exit");
        Bind(library, b.GetDevices, "get_devices");
        Bind(library, b.Open, "open");
        Bind(library, b.Close, "close");
        Bind(library, b.Descriptor, "get_option_descriptor");
        Bind(library, b.Control, "control_option");
        Bind(library, b.Parameters, "get_parameters");
        Bind(library, b.Start, "start");
        Bind(library, b.Read, "read");
        Bind(library, b.Cancel, "cancel");
        Bind(library, b.SetIoMode, "set_io_mode");
        Bind(library, b.SelectFd, "get_select_fd");
        return b;
    }();
    return backend;
}

// Small pictures first: the first model's decoded mode is the fastest to scan.
const char* const Scanners[] = {
    "model=first,mode=2,holder=in",
    "model=first,mode=2,holder=out",
    "model=first,mode=2,holder=in,holder-out-after=1",
    "model=first,holder=in",
    "model=first,mode=2,holder=in,via=v4l2",
    "model=first,mode=2,holder=in,via=v4l2,unplug-at-still=2",
    "model=first,mode=2,holder=out,via=usb",
    "model=third,mode=2,holder=in",
};

const char* const Names[] = {"sim0", "", "sim1", "vistrel:sim0", "1-1", "../sim0", nullptr};

// A word: mostly a small one near the values that mean something, sometimes any.
SANE_Word Word(FuzzInput& in)
{
    switch (in.Range<int>(0, 3)) {
    case 0: return in.Range<SANE_Word>(-2, 40);
    case 1: return in.Any<SANE_Word>();
    case 2: return SANE_FIX(in.Range<int>(-10, 150));
    default: return in.Range<SANE_Word>(0, 1);
    }
}

void Drive(const Backend& sane, FuzzInput& in)
{
    SANE_Handle handle = nullptr;
    SANE_Handle stranger = &handle;  // a handle the backend never gave
    int calls = 0;
    while (in.Remaining() > 0 && ++calls < 64) {
        SANE_Handle target = in.Range<int>(0, 15) == 0 ? stranger : handle;
        switch (in.Range<int>(0, 12)) {
        case 0: {
            const SANE_Device** list = nullptr;
            const bool withList = in.Range<int>(0, 7) != 0;
            const SANE_Status s = sane.GetDevices(withList ? &list : nullptr, in.Flag() ? Word(in) : SANE_TRUE);
            if (s == SANE_STATUS_GOOD)
                for (const SANE_Device** d = list; *d != nullptr; ++d)
                    FUZZ_CHECK((*d)->name != nullptr && (*d)->model != nullptr);
            break;
        }
        case 1: {
            const int which = in.Range<int>(0, static_cast<int>(sizeof Names / sizeof Names[0]) - 1);
            SANE_Handle opened = nullptr;
            const bool withHandle = in.Range<int>(0, 7) != 0;
            const SANE_Status s = sane.Open(Names[which], withHandle ? &opened : nullptr);
            FUZZ_CHECK(s == SANE_STATUS_GOOD ? opened != nullptr : opened == nullptr);
            if (s == SANE_STATUS_GOOD)
                handle = opened;
            break;
        }
        case 2:
            sane.Close(target);
            if (target == handle)
                handle = nullptr;
            break;
        case 3: {
            const SANE_Int option = in.Flag() ? in.Range<SANE_Int>(-1, 25) : in.Any<SANE_Int>();
            const SANE_Option_Descriptor* d = sane.Descriptor(target, option);
            FUZZ_CHECK(target != handle || handle == nullptr || option != 0 || d != nullptr);
            if (d != nullptr)
                FUZZ_CHECK(d->size >= 0 && d->title != nullptr);
            break;
        }
        case 4: {
            const SANE_Int option = in.Flag() ? in.Range<SANE_Int>(-1, 25) : in.Any<SANE_Int>();
            // 3 is none of the actions; values beyond SANE_Action's own are the C client's to
            // pass (HostileClient.c): in C++ this side could not hold them.
            const auto action = static_cast<SANE_Action>(in.Range<int>(0, 3));
            const SANE_Option_Descriptor* d = handle != nullptr ? sane.Descriptor(handle, option) : nullptr;
            // The option's own size, as the standard asks of a program.
            const std::size_t size =
                d != nullptr && d->size > 0 ? static_cast<std::size_t>(d->size) : sizeof(SANE_Word);
            std::vector<SANE_Byte> value(size, 0);
            if (d != nullptr && d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST &&
                in.Flag()) {
                int count = 0;
                while (d->constraint.string_list[count] != nullptr)
                    ++count;
                const char* text = d->constraint.string_list[in.Range<int>(0, count - 1)];
                for (std::size_t i = 0; i + 1 < size && text[i] != '\0'; ++i)
                    value[i] = static_cast<SANE_Byte>(text[i]);
            } else if (d != nullptr && d->type == SANE_TYPE_STRING) {
                const std::vector<std::uint8_t> bytes = in.Bytes(size);
                std::copy(bytes.begin(), bytes.end(), value.begin());
            } else {
                const SANE_Word word = Word(in);
                std::memcpy(value.data(), &word, sizeof word);
            }
            SANE_Int info = 0;
            const bool withValue = in.Range<int>(0, 15) != 0;
            const bool withInfo = in.Flag();
            sane.Control(target, option, action, withValue ? value.data() : nullptr, withInfo ? &info : nullptr);
            break;
        }
        case 5: {
            SANE_Parameters p{};
            if (sane.Parameters(target, in.Range<int>(0, 15) != 0 ? &p : nullptr) == SANE_STATUS_GOOD &&
                p.pixels_per_line > 0)
                FUZZ_CHECK(p.depth == 8 &&
                           p.bytes_per_line == p.pixels_per_line * (p.format == SANE_FRAME_GRAY ? 1 : 3));
            break;
        }
        case 6: sane.Start(target); break;
        case 7:
        case 8: {
            // Some reads, or all of the frame (capped).
            const int reads = in.Range<int>(0, 3) == 0 ? 400 : in.Range<int>(1, 4);
            const SANE_Int max = in.Flag() ? in.Range<SANE_Int>(-2, 70000) : 1 << 16;
            std::vector<SANE_Byte> buffer(max > 0 ? static_cast<std::size_t>(max) : 1);
            for (int r = 0; r < reads; ++r) {
                SANE_Int length = -7;
                const SANE_Status s = sane.Read(target, buffer.data(), max, &length);
                FUZZ_CHECK(s == SANE_STATUS_GOOD ? length >= 0 && length <= max : length == 0);
                if (s != SANE_STATUS_GOOD)
                    break;
            }
            break;
        }
        case 9: sane.Cancel(target); break;
        case 10: sane.SetIoMode(target, in.Flag() ? Word(in) : SANE_TRUE); break;
        case 11: {
            SANE_Int fd = -1;
            sane.SelectFd(target, in.Flag() ? &fd : nullptr);
            break;
        }
        default:
            // sane_exit closes what is open; a new init may follow.
            sane.Exit();
            handle = nullptr;
            sane.Init(nullptr, nullptr);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Loaded();  // before the fuzzing starts, so its coverage counters are in place
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Backend& sane = Loaded();
    FuzzInput in(data, size);
    const int scanner = in.Range<int>(0, static_cast<int>(sizeof Scanners / sizeof Scanners[0]) - 1);
    setenv("SANE_VISTREL_SIMULATE", Scanners[scanner], 1);
    SANE_Int version = 0;
    if (sane.Init(&version, nullptr) != SANE_STATUS_GOOD)
        __builtin_trap();
    Drive(sane, in);
    sane.Exit();
    return 0;
}
