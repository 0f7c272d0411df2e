// The built backend, loaded the way SANE's dll backend loads it: dlopen of the shared object,
// then dlsym of the sane_vistrel_* names. Each test names its scanners with
// SANE_VISTREL_SIMULATE, so no configuration file and no scanner plugged in can reach it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sane/sane.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace sane_test {

struct SaneLibrary {
    void* Library = nullptr;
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

    SaneLibrary()
    {
        Library = dlopen(VISTREL_SANE_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
        if (Library == nullptr) {
            ADD_FAILURE() << dlerror();
            return;
        }
        Bind(Init, "init");
        Bind(Exit, "exit");
        Bind(GetDevices, "get_devices");
        Bind(Open, "open");
        Bind(Close, "close");
        Bind(Descriptor, "get_option_descriptor");
        Bind(Control, "control_option");
        Bind(Parameters, "get_parameters");
        Bind(Start, "start");
        Bind(Read, "read");
        Bind(Cancel, "cancel");
        Bind(SetIoMode, "set_io_mode");
        Bind(SelectFd, "get_select_fd");
    }
    // The library stays loaded (it is linked to stay), as it does in SANE's dll backend.
    ~SaneLibrary()
    {
        if (Library != nullptr)
            dlclose(Library);
    }
    bool Loaded() const { return Library != nullptr && Init != nullptr && Read != nullptr; }

    template <typename F>
    void Bind(F& function, const char* name)
    {
        function = reinterpret_cast<F>(dlsym(Library, ("sane_vistrel_" + std::string(name)).c_str()));
        EXPECT_NE(function, nullptr) << name;
    }
};

// SANE_VISTREL_SIMULATE for as long as it lives.
struct Simulated {
    explicit Simulated(const char* items) { setenv("SANE_VISTREL_SIMULATE", items, 1); }
    ~Simulated() { unsetenv("SANE_VISTREL_SIMULATE"); }
};

// An initialised backend with one scanner open.
struct OpenScanner {
    SaneLibrary& Sane;
    SANE_Handle Handle = nullptr;
    SANE_Status Opened = SANE_STATUS_INVAL;

    explicit OpenScanner(SaneLibrary& sane, const char* name = "sim0") : Sane(sane)
    {
        Sane.Init(nullptr, nullptr);
        const SANE_Device** devices = nullptr;
        Sane.GetDevices(&devices, SANE_TRUE);
        Opened = Sane.Open(name, &Handle);
    }
    ~OpenScanner()
    {
        if (Handle != nullptr)
            Sane.Close(Handle);
        Sane.Exit();
    }

    SANE_Status SetString(int option, const char* value, SANE_Int* info = nullptr)
    {
        std::vector<char> buffer(256, 0);
        std::snprintf(buffer.data(), buffer.size(), "%s", value);
        return Sane.Control(Handle, option, SANE_ACTION_SET_VALUE, buffer.data(), info);
    }
    SANE_Status SetWord(int option, SANE_Word value, SANE_Int* info = nullptr)
    {
        return Sane.Control(Handle, option, SANE_ACTION_SET_VALUE, &value, info);
    }
    int Find(const char* name)
    {
        for (int i = 1;; ++i) {
            const SANE_Option_Descriptor* d = Sane.Descriptor(Handle, i);
            if (d == nullptr)
                return -1;
            if (d->name != nullptr && std::string(d->name) == name)
                return i;
        }
    }

    // A whole scan: the parameters after start and every byte read, in reads of `chunk`.
    SANE_Status Scan(SANE_Parameters* parameters, std::vector<SANE_Byte>* data, int chunk = 65536)
    {
        data->clear();
        SANE_Status status = Sane.Start(Handle);
        if (status != SANE_STATUS_GOOD)
            return status;
        Sane.Parameters(Handle, parameters);
        std::vector<SANE_Byte> buffer(static_cast<std::size_t>(chunk));
        for (;;) {
            SANE_Int length = -1;
            status = Sane.Read(Handle, buffer.data(), chunk, &length);
            if (status != SANE_STATUS_GOOD) {
                EXPECT_EQ(length, 0);
                break;
            }
            data->insert(data->end(), buffer.begin(), buffer.begin() + length);
        }
        Sane.Cancel(Handle);
        return status == SANE_STATUS_EOF ? SANE_STATUS_GOOD : status;
    }
};

}  // namespace sane_test
