/* A SANE client in C that does what a careless or hostile program does, loading the backend as
 * SANE's dll backend does (dlopen, then the sane_vistrel_* names). One case per run, named by
 * the first argument; the scanners come from SANE_VISTREL_SIMULATE. Exits 0 when the backend
 * held, 1 with a message when it answered wrongly; a crash or a hang (ended by the alarm) is a
 * signal.
 *
 *   exit-open        ends the program with the scanner open, without sane_close or sane_exit
 *   exit-scanning    the same in the middle of a scan's rows
 *   exit-previewing  the same in the middle of a preview's rows
 *   zero-read        a read of 0 bytes in the middle of a frame, then the rest of the frame
 *   bad-arguments    actions, option numbers, flags and pointers no program may pass
 */
#include <dlfcn.h>
#include <sane/sane.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Drives the backend through function pointers looked up at run time, as a frontend without
   link-time knowledge of it would. main loads the library into this handle and fills the pointers
   through Entry before it picks a case, because the helpers call them unchecked. Setup that fails
   ends the process at once, while Expect only counts a wrong answer in a shared counter, so one
   run can report several. The exit cases leave main's process with the scanner still open; the
   other two close it and turn the counter into the exit code. */
static void* library;

static void* Entry(const char* name)
{
    /* The longest name asked for, get_option_descriptor, makes 34 characters with the prefix, so
       64 leaves room for the terminator. */
    char full[64];
    snprintf(full, sizeof full, "sane_vistrel_%s", name);
    void* entry = dlsym(library, full);
    if (entry == NULL) {
        fprintf(stderr, "no %s\n", full);
        exit(1);
    }
    return entry;
}

static SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback);
static SANE_Status (*get_devices)(const SANE_Device***, SANE_Bool);
/* The trailing underscore here and on close_, exit_ and read_ keeps these names apart from the C
   library's functions. */
static SANE_Status (*open_)(SANE_String_Const, SANE_Handle*);
static void (*close_)(SANE_Handle);
static void (*exit_)(void);
static SANE_Status (*control)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*);
static SANE_Status (*parameters)(SANE_Handle, SANE_Parameters*);
static SANE_Status (*start)(SANE_Handle);
static SANE_Status (*read_)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);
static SANE_Status (*set_io_mode)(SANE_Handle, SANE_Bool);
static SANE_Status (*get_select_fd)(SANE_Handle, SANE_Int*);

/* Cases return failures != 0 and not the count itself, since an exit status keeps only its low 8
   bits and 256 failures would read as success. */
static int failures;

static void Expect(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

/* The || chain keeps the order SANE requires, init first and open last, and stops at the first
   call that fails. The caller owns the returned handle. */
static SANE_Handle OpenFirst(void)
{
    const SANE_Device** devices = NULL;
    SANE_Handle handle = NULL;
    if (init(NULL, NULL) != SANE_STATUS_GOOD || get_devices(&devices, SANE_TRUE) != SANE_STATUS_GOOD ||
        open_("sim0", &handle) != SANE_STATUS_GOOD) {
        fprintf(stderr, "the scanner did not open\n");
        exit(1);
    }
    return handle;
}

static int FindOption(SANE_Handle handle, const char* name)
{
    const SANE_Option_Descriptor* (*descriptor)(SANE_Handle, SANE_Int) =
        (const SANE_Option_Descriptor* (*)(SANE_Handle, SANE_Int))Entry("get_option_descriptor");
    /* Option 0 holds the number of options, so the search starts at 1. It needs no count: the
       first NULL descriptor marks the end and gives -1. */
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = descriptor(handle, i);
        if (d == NULL)
            return -1;
        /* A descriptor may come without a name, as group headings can, and strcmp must not be
           given NULL. */
        if (d->name != NULL && strcmp(d->name, name) == 0)
            return i;
    }
}

/* Starts a scan and reads some of its rows. */
static void ReadSome(SANE_Handle handle)
{
    SANE_Byte buffer[4096];
    SANE_Int length = 0;
    /* One read of at most 4096 bytes, with no loop to EOF and no cancel, so that the scan is still
       under way when the caller exits. */
    if (start(handle) != SANE_STATUS_GOOD || read_(handle, buffer, sizeof buffer, &length) != SANE_STATUS_GOOD) {
        fprintf(stderr, "the scan did not start\n");
        exit(1);
    }
}

static int ZeroRead(void)
{
    SANE_Handle handle = OpenFirst();
    SANE_Parameters p;
    SANE_Byte buffer[65536];
    /* Starting at -1 shows that the backend itself wrote the length: the refused read of 0 bytes
       below must leave 0 here. */
    SANE_Int length = -1;
    size_t total = 0;
    SANE_Status status;
    if (start(handle) != SANE_STATUS_GOOD || parameters(handle, &p) != SANE_STATUS_GOOD)
        return 1;
    Expect(read_(handle, buffer, 1000, &length) == SANE_STATUS_GOOD && length > 0, "a first read");
    total += (size_t)length;
    Expect(read_(handle, buffer, 0, &length) == SANE_STATUS_INVAL && length == 0, "a read of 0 bytes is refused");
    Expect(read_(handle, buffer, -5, &length) == SANE_STATUS_INVAL, "a read of -5 bytes is refused");
    /* A read may return fewer bytes than asked for, so the sum uses the returned length. The call
       that ends the loop adds nothing. */
    while ((status = read_(handle, buffer, sizeof buffer, &length)) == SANE_STATUS_GOOD)
        total += (size_t)length;
    Expect(status == SANE_STATUS_EOF, "the frame ends with EOF");
    /* The sum matches only if the two refused reads took no bytes from the frame. Both factors are
       widened before multiplying, so the product is not computed in int. */
    Expect(total == (size_t)p.bytes_per_line * (size_t)p.lines, "the whole frame is read");
    close_(handle);
    exit_();
    return failures != 0;
}

static int BadArguments(void)
{
    SANE_Handle handle = OpenFirst();
    const int source = FindOption(handle, "source");
    char value[256] = "Negative";
    /* 0x5a5a is a marker: a refused call must leave it as it is, which an initial 0 could not
       show. */
    SANE_Int info = 0x5a5a;
    /* Looked up directly because Entry would add the vistrel prefix and exit when the name is
       absent; here a NULL becomes a counted failure in the loop. */
    SANE_Status (*plainControl)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*) =
        (SANE_Status(*)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*))dlsym(library, "sane_control_option");
    /* SANE's actions are 0, 1 and 2, so 3 is the first value past them; -1 and 0x7fffffff try the
       far ends. */
    const int actions[] = {3, 7, -1, 0x7fffffff};
    for (size_t i = 0; i < sizeof actions / sizeof actions[0]; ++i) {
        info = 0x5a5a;
        Expect(control(handle, source, (SANE_Action)actions[i], value, &info) == SANE_STATUS_INVAL,
               "an unknown action is refused");
        Expect(info == 0x5a5a, "an unknown action leaves info alone");
        Expect(plainControl != NULL &&
                   plainControl(handle, source, (SANE_Action)actions[i], value, &info) == SANE_STATUS_INVAL,
               "an unknown action is refused under the plain name");
    }
    Expect(strcmp(value, "Negative") == 0, "the value is left alone");
    /* The last entry is the smallest int, written as a subtraction because 0x80000000 does not fit
       in a signed int. */
    const int options[] = {-1, 1000, 0x7fffffff, -0x7fffffff - 1};
    for (size_t i = 0; i < sizeof options / sizeof options[0]; ++i) {
        info = 0x5a5a;
        Expect(control(handle, options[i], SANE_ACTION_GET_VALUE, value, &info) == SANE_STATUS_INVAL &&
                   info == 0x5a5a,
               "an unknown option is refused");
    }
    /* The NULL info is allowed, as main's preview switch also passes one, so the refusal here and
       in the next call is for the missing value. */
    Expect(control(handle, source, SANE_ACTION_GET_VALUE, NULL, NULL) == SANE_STATUS_INVAL, "no value to get into");
    Expect(control(handle, source, SANE_ACTION_SET_VALUE, NULL, NULL) == SANE_STATUS_INVAL, "no value to set");
    SANE_Word seven = 7;
    Expect(control(handle, FindOption(handle, "preview"), SANE_ACTION_SET_VALUE, &seven, NULL) == SANE_STATUS_INVAL,
           "a flag of 7");
    Expect(set_io_mode(handle, 7) == SANE_STATUS_INVAL, "a blocking mode of 7");
    const SANE_Device** devices = NULL;
    /* Each of these two calls has one thing wrong: here the pointer is good and the flag bad, in
       the next the other way round. */
    Expect(get_devices(&devices, 7) == SANE_STATUS_INVAL, "a local-only flag of 7");
    Expect(get_devices(NULL, SANE_TRUE) == SANE_STATUS_INVAL, "no list to fill");
    Expect(parameters(handle, NULL) == SANE_STATUS_INVAL, "no parameters to fill");
    Expect(get_select_fd(handle, NULL) == SANE_STATUS_INVAL, "no fd to fill");
    /* sim0 is already open, yet the answer must be INVAL and not DEVICE_BUSY, so the missing
       pointer has to be noticed first. */
    Expect(open_("sim0", NULL) == SANE_STATUS_INVAL, "no handle to fill");
    SANE_Int length = -1;
    Expect(read_(handle, NULL, 10, &length) == SANE_STATUS_INVAL, "no buffer to read into");
    /* After all of it the scanner still scans. */
    SANE_Byte buffer[65536];
    SANE_Status status;
    Expect(start(handle) == SANE_STATUS_GOOD, "a scan after it all");
    /* The rows are dropped; only the status that ends the loop matters, which tells a complete
       frame from an error. */
    while ((status = read_(handle, buffer, sizeof buffer, &length)) == SANE_STATUS_GOOD) {
    }
    Expect(status == SANE_STATUS_EOF, "the scan after it all ends");
    close_(handle);
    exit_();
    return failures != 0;
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    alarm(120); /* a hang ends the run with SIGALRM, a failure the test shows */
    /* RTLD_LOCAL keeps the backend's symbols out of the global scope, so they are reached only
       through this handle. */
    library = dlopen(VISTREL_SANE_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    /* Entry exits on a missing name, so past these assignments every pointer is set. The casts
       from void* rely on POSIX, as ISO C does not define them. */
    init = (SANE_Status(*)(SANE_Int*, SANE_Auth_Callback))Entry("init");
    get_devices = (SANE_Status(*)(const SANE_Device***, SANE_Bool))Entry("get_devices");
    open_ = (SANE_Status(*)(SANE_String_Const, SANE_Handle*))Entry("open");
    close_ = (void (*)(SANE_Handle))Entry("close");
    exit_ = (void (*)(void))Entry("exit");
    control = (SANE_Status(*)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*))Entry("control_option");
    parameters = (SANE_Status(*)(SANE_Handle, SANE_Parameters*))Entry("get_parameters");
    start = (SANE_Status(*)(SANE_Handle))Entry("start");
    read_ = (SANE_Status(*)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*))Entry("read");
    set_io_mode = (SANE_Status(*)(SANE_Handle, SANE_Bool))Entry("set_io_mode");
    get_select_fd = (SANE_Status(*)(SANE_Handle, SANE_Int*))Entry("get_select_fd");

    const char* what = argv[1];
    if (strcmp(what, "exit-open") == 0) {
        OpenFirst();
        /* Returning from main runs the exit handlers and the library's destructors while the
           handle is still open. */
        return 0;
    }
    if (strcmp(what, "exit-scanning") == 0 || strcmp(what, "exit-previewing") == 0) {
        SANE_Handle handle = OpenFirst();
        SANE_Word on = SANE_TRUE;
        /* Index 5 is the letter after "exit-": 'p' for previewing, 's' for scanning. The preview
           option has to be set before ReadSome starts the scan. */
        if (what[5] == 'p' && control(handle, FindOption(handle, "preview"), SANE_ACTION_SET_VALUE, &on, NULL) !=
                                  SANE_STATUS_GOOD)
            return 1;
        ReadSome(handle);
        exit(0);
    }
    if (strcmp(what, "zero-read") == 0)
        return ZeroRead();
    if (strcmp(what, "bad-arguments") == 0)
        return BadArguments();
    /* An unknown case gives 2, as a wrong argument count does, which keeps a mistyped run apart
       from a backend failure. */
    return 2;
}
