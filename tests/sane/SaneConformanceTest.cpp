// The backend against the rules SANE's own conformance tester checks (tstbackend) and the ones
// scanimage -T adds: what it exports, init and exit repeated, names it refuses, every option's
// descriptor, that every listed value can be set, the info bits, parameters before and after
// a start, and the read conventions.
#include <elf.h>
#include <link.h>

#include <cstring>
#include <regex>
#include <set>

#include "SaneLibrary.h"

using namespace sane_test;

namespace {

TEST(SaneConformance, ExportsOnlyTheEntryPointsAndLinksNoToolkit)
{
    SaneLibrary sane;
    ASSERT_TRUE(sane.Loaded());
    for (const char* name : {"sane_init", "sane_exit", "sane_open", "sane_read", "sane_cancel", "sane_strstatus"})
        EXPECT_NE(dlsym(sane.Library, name), nullptr) << name;
    // The layers inside stay inside: program-wide state of the window's code is not shared.
    for (const char* name : {"GlobalRawUtil", "DeviceMode", "MainDialogWindow"})
        EXPECT_EQ(dlsym(sane.Library, name), nullptr) << name;
    // Nothing of Qt came with it.
    std::set<std::string> loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* names) {
            static_cast<std::set<std::string>*>(names)->insert(info->dlpi_name ? info->dlpi_name : "");
            return 0;
        },
        &loaded);
    for (const std::string& name : loaded)
        EXPECT_EQ(name.find("libQt"), std::string::npos) << name;
}

TEST(SaneConformance, InitAndExitRepeatAndRefuseWhatIsNotAScanner)
{
    Simulated sim("holder=in");
    SaneLibrary sane;
    ASSERT_TRUE(sane.Loaded());
    for (int i = 0; i < 10; ++i) {
        SANE_Int version = 0;
        ASSERT_EQ(sane.Init(&version, nullptr), SANE_STATUS_GOOD);
        EXPECT_EQ(SANE_VERSION_MAJOR(version), SANE_CURRENT_MAJOR);
        const SANE_Device** devices = nullptr;
        ASSERT_EQ(sane.GetDevices(&devices, SANE_FALSE), SANE_STATUS_GOOD);
        ASSERT_NE(devices[0], nullptr);
        EXPECT_STREQ(devices[0]->name, "sim0");
        EXPECT_STREQ(devices[0]->vendor, "Vistrel");
        EXPECT_STREQ(devices[0]->type, "film scanner");
        EXPECT_EQ(devices[1], nullptr);
        sane.Exit();
    }
    sane.Init(nullptr, nullptr);
    SANE_Handle handle = reinterpret_cast<SANE_Handle>(0x1);
    for (const char* bogus : {"sim1", "vistrel:sim0", "/dev/video0", "../sim0", "sim0\n", "1-1"}) {
        EXPECT_EQ(sane.Open(bogus, &handle), SANE_STATUS_INVAL) << bogus;
        EXPECT_EQ(handle, nullptr);
    }
    // "" is the first scanner; a second handle is refused while it is open.
    ASSERT_EQ(sane.Open("", &handle), SANE_STATUS_GOOD);
    SANE_Handle second = nullptr;
    EXPECT_EQ(sane.Open("sim0", &second), SANE_STATUS_DEVICE_BUSY);
    // A handle the backend did not give is refused everywhere.
    SANE_Handle stranger = &second;
    EXPECT_EQ(sane.Descriptor(stranger, 0), nullptr);
    EXPECT_EQ(sane.Start(stranger), SANE_STATUS_INVAL);
    sane.Cancel(stranger);
    sane.Close(stranger);
    sane.Close(handle);
    ASSERT_EQ(sane.Open("sim0", &second), SANE_STATUS_GOOD);
    sane.Exit();  // closes what is open
}

TEST(SaneConformance, EveryOptionDescribesItselfAndTakesEveryValueItLists)
{
    Simulated sim("holder=in");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);

    const SANE_Option_Descriptor* zero = sane.Descriptor(s.Handle, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->type, SANE_TYPE_INT);
    EXPECT_EQ(zero->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
    SANE_Word count = 0;
    ASSERT_EQ(sane.Control(s.Handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
    EXPECT_EQ(sane.Descriptor(s.Handle, count), nullptr);
    EXPECT_EQ(sane.Descriptor(s.Handle, -1), nullptr);
    EXPECT_EQ(sane.Control(s.Handle, count, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_INVAL);
    SANE_Word word = 0;
    EXPECT_EQ(sane.Control(s.Handle, 0, SANE_ACTION_SET_VALUE, &word, nullptr), SANE_STATUS_INVAL);

    const std::regex validName("[a-z][a-z0-9-]*");
    std::set<std::string> names;
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane.Descriptor(s.Handle, i);
        ASSERT_NE(d, nullptr) << i;
        ASSERT_NE(d->title, nullptr) << i;
        if (d->type == SANE_TYPE_GROUP) {
            EXPECT_EQ(sane.Control(s.Handle, i, SANE_ACTION_GET_VALUE, &word, nullptr), SANE_STATUS_INVAL);
            continue;
        }
        SCOPED_TRACE(d->name);
        ASSERT_NE(d->name, nullptr);
        EXPECT_TRUE(std::regex_match(d->name, validName));
        EXPECT_TRUE(names.insert(d->name).second) << "twice";
        ASSERT_NE(d->desc, nullptr);
        if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED || d->type == SANE_TYPE_BOOL)
            EXPECT_EQ(d->size, static_cast<SANE_Int>(sizeof(SANE_Word)));
        if (d->type == SANE_TYPE_BOOL)
            EXPECT_EQ(d->constraint_type, SANE_CONSTRAINT_NONE);
        // A value read back is written within its size: guard bytes around it stay as they were.
        std::vector<SANE_Byte> guarded(static_cast<std::size_t>(d->size) + 32, 0x55);
        ASSERT_EQ(sane.Control(s.Handle, i, SANE_ACTION_GET_VALUE, guarded.data() + 16, nullptr), SANE_STATUS_GOOD);
        for (int g = 0; g < 16; ++g) {
            EXPECT_EQ(guarded[static_cast<std::size_t>(g)], 0x55);
            EXPECT_EQ(guarded[guarded.size() - 1 - static_cast<std::size_t>(g)], 0x55);
        }
        if (!SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap)) {
            EXPECT_EQ(sane.Control(s.Handle, i, SANE_ACTION_SET_VALUE, guarded.data() + 16, nullptr),
                      SANE_STATUS_INVAL);
            continue;
        }
        SANE_Int info = -1;
        switch (d->constraint_type) {
        case SANE_CONSTRAINT_STRING_LIST:
            for (const SANE_String_Const* v = d->constraint.string_list; *v != nullptr; ++v) {
                ASSERT_LT(static_cast<SANE_Int>(std::strlen(*v)), d->size);
                EXPECT_EQ(s.SetString(i, *v, &info), SANE_STATUS_GOOD) << *v;
                EXPECT_EQ(info & SANE_INFO_INEXACT, 0);
                std::vector<char> back(static_cast<std::size_t>(d->size));
                sane.Control(s.Handle, i, SANE_ACTION_GET_VALUE, back.data(), nullptr);
                EXPECT_STREQ(back.data(), *v);
            }
            EXPECT_EQ(s.SetString(i, "no such value"), SANE_STATUS_INVAL);
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            for (int w = 1; w <= d->constraint.word_list[0]; ++w) {
                EXPECT_EQ(s.SetWord(i, d->constraint.word_list[w], &info), SANE_STATUS_GOOD);
                EXPECT_EQ(info & SANE_INFO_INEXACT, 0);
            }
            break;
        case SANE_CONSTRAINT_RANGE: {
            const SANE_Range* r = d->constraint.range;
            ASSERT_LE(r->min, r->max);
            for (SANE_Word v : {r->min, r->max, (r->min + r->max) / 2}) {
                EXPECT_EQ(s.SetWord(i, v, &info), SANE_STATUS_GOOD);
                EXPECT_EQ(info & SANE_INFO_INEXACT, 0);
            }
            // Beyond the range: held at its end, and the program is told.
            SANE_Word beyond = r->max + 1;
            EXPECT_EQ(s.SetWord(i, beyond, &info), SANE_STATUS_GOOD);
            EXPECT_NE(info & SANE_INFO_INEXACT, 0);
            sane.Control(s.Handle, i, SANE_ACTION_GET_VALUE, &beyond, nullptr);
            EXPECT_EQ(beyond, r->max);
            break;
        }
        case SANE_CONSTRAINT_NONE:
            if (d->type == SANE_TYPE_BOOL) {
                EXPECT_EQ(s.SetWord(i, SANE_TRUE), SANE_STATUS_GOOD);
                EXPECT_EQ(s.SetWord(i, SANE_FALSE), SANE_STATUS_GOOD);
                EXPECT_EQ(s.SetWord(i, 7), SANE_STATUS_INVAL);
            }
            break;
        }
        const bool automatic = (d->cap & SANE_CAP_AUTOMATIC) != 0;
        EXPECT_EQ(sane.Control(s.Handle, i, SANE_ACTION_SET_AUTO, nullptr, &info),
                  automatic ? SANE_STATUS_GOOD : SANE_STATUS_INVAL);
    }
    // The names film tools look for.
    for (const char* name :
         {"source", "mode", "resolution", "depth", "preview", "tl-x", "tl-y", "br-x", "br-y", "film-holder", "negative",
          "invert", "brightness", "gain-r", "gain-g", "gain-b", "analog-gamma"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

TEST(SaneConformance, InfoBitsTellWhatAChangeReloads)
{
    Simulated sim("holder=in");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    struct Case {
        const char* Name;
        const char* Text;  // a string value, or null for Word
        SANE_Word Word;
        SANE_Int Info;
    };
    const Case cases[] = {
        {"source", "Photo", 0, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS},
        {"mode", "Gray", 0, SANE_INFO_RELOAD_PARAMS},
        // A photo's densities in device mode 0: 739 and 1478 dpi; another value is taken as the
        // nearer one.
        {"resolution", nullptr, 1478, SANE_INFO_RELOAD_PARAMS},
        {"resolution", nullptr, 1000, SANE_INFO_RELOAD_PARAMS | SANE_INFO_INEXACT},
        // The resolution list is the preview's while it is on.
        {"preview", nullptr, SANE_TRUE, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS},
        {"preview", nullptr, SANE_FALSE, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS},
        {"tl-x", nullptr, SANE_FIX(1.0), SANE_INFO_RELOAD_PARAMS},
        {"brightness", nullptr, 10, 0},
        {"gain-r", nullptr, -7, SANE_INFO_INEXACT},
    };
    for (const Case& c : cases) {
        SANE_Int info = -1;
        const int option = s.Find(c.Name);
        ASSERT_GT(option, 0) << c.Name;
        ASSERT_EQ(c.Text ? s.SetString(option, c.Text, &info) : s.SetWord(option, c.Word, &info), SANE_STATUS_GOOD);
        EXPECT_EQ(info, c.Info) << c.Name;
    }
    SANE_Word resolution = 0;
    sane.Control(s.Handle, s.Find("resolution"), SANE_ACTION_GET_VALUE, &resolution, nullptr);
    EXPECT_EQ(resolution, 739);
    // Film: the list is the film frame's, the quality chosen stays.
    SANE_Int info = 0;
    ASSERT_EQ(s.SetString(s.Find("source"), "Negative", &info), SANE_STATUS_GOOD);
    EXPECT_EQ(info, SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
    const SANE_Word* list = sane.Descriptor(s.Handle, s.Find("resolution"))->constraint.word_list;
    EXPECT_EQ(std::vector<SANE_Word>(list, list + 3), (std::vector<SANE_Word>{2, 2608, 5215}));
    sane.Control(s.Handle, s.Find("resolution"), SANE_ACTION_GET_VALUE, &resolution, nullptr);
    EXPECT_EQ(resolution, 2608);
}

TEST(SaneConformance, ParametersAreEstimatedBeforeAndExactAfterStart)
{
    Simulated sim("holder=in");
    SaneLibrary sane;
    OpenScanner s(sane);
    ASSERT_EQ(s.Opened, SANE_STATUS_GOOD);
    SANE_Parameters before{};
    ASSERT_EQ(sane.Parameters(s.Handle, &before), SANE_STATUS_GOOD);
    EXPECT_EQ(before.format, SANE_FRAME_RGB);
    EXPECT_EQ(before.depth, 8);
    EXPECT_EQ(before.last_frame, SANE_TRUE);
    EXPECT_EQ(before.bytes_per_line, before.pixels_per_line * 3);
    // The second model's raw mode 0, stored as 3696 x 2464.
    EXPECT_EQ(before.pixels_per_line, 3696);
    EXPECT_EQ(before.lines, 2464);

    ASSERT_EQ(sane.Start(s.Handle), SANE_STATUS_GOOD);
    SANE_Parameters during{};
    ASSERT_EQ(sane.Parameters(s.Handle, &during), SANE_STATUS_GOOD);
    EXPECT_EQ(std::memcmp(&before, &during, sizeof before), 0);
    // Options stay as they are while a scan runs.
    EXPECT_EQ(s.SetWord(s.Find("resolution"), 3600), SANE_STATUS_DEVICE_BUSY);
    SANE_Int fd = -1;
    EXPECT_EQ(sane.SelectFd(s.Handle, &fd), SANE_STATUS_GOOD);
    EXPECT_GE(fd, 0);

    // Reads as scanimage -T makes them: a buffer pre-filled with '#' is never written past the
    // length returned, and the length never exceeds what was asked for.
    std::size_t total = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    for (SANE_Int ask : {1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 63, 64, 127, 128, 255, 256, 511, 512, 1023, 1024, 2047,
                         2048, 4095, 4096, 8191, 8192, 11087, 11088, 22175, 22176}) {
        std::vector<SANE_Byte> buffer(static_cast<std::size_t>(ask) + 64, '#');
        SANE_Int length = -1;
        status = sane.Read(s.Handle, buffer.data(), ask, &length);
        ASSERT_EQ(status, SANE_STATUS_GOOD);
        ASSERT_GT(length, 0);
        ASSERT_LE(length, ask);
        for (std::size_t b = static_cast<std::size_t>(length); b < buffer.size(); ++b)
            ASSERT_EQ(buffer[b], '#');
        total += static_cast<std::size_t>(length);
    }
    std::vector<SANE_Byte> rest(1 << 20);
    SANE_Int length = 0;
    while ((status = sane.Read(s.Handle, rest.data(), static_cast<SANE_Int>(rest.size()), &length)) == SANE_STATUS_GOOD)
        total += static_cast<std::size_t>(length);
    EXPECT_EQ(status, SANE_STATUS_EOF);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(total, static_cast<std::size_t>(during.bytes_per_line) * static_cast<std::size_t>(during.lines));
    // After the end: EOF again until the next start, and the select fd is gone.
    EXPECT_EQ(sane.Read(s.Handle, rest.data(), 16, &length), SANE_STATUS_EOF);
    EXPECT_EQ(sane.SelectFd(s.Handle, &fd), SANE_STATUS_INVAL);
    sane.Cancel(s.Handle);
}

}  // namespace
