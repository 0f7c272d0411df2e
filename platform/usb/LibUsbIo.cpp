// IUsbIo over libusb-1.0. Handles are small numbers mapped to libusb's handles under a lock;
// libusb itself lets one thread read a stream while another sends control requests.
#include <libusb-1.0/libusb.h>

#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

#include "UsbIo.h"
#include "platform/Trace.h"

namespace {

// Turns a libusb failure into a negative errno value. Only failures may be passed: anything not
// listed, even success, becomes -EIO, which is why the callers test the result first.
int Errno(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_ERROR_IO: return -EIO;
    case LIBUSB_ERROR_INVALID_PARAM: return -EINVAL;
    case LIBUSB_ERROR_ACCESS: return -EACCES;
    case LIBUSB_ERROR_NO_DEVICE: return -ENODEV;
    case LIBUSB_ERROR_NOT_FOUND: return -ENOENT;
    case LIBUSB_ERROR_BUSY: return -EBUSY;
    case LIBUSB_ERROR_TIMEOUT: return -ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW: return -EOVERFLOW;
    case LIBUSB_ERROR_PIPE: return -EPIPE;
    case LIBUSB_ERROR_INTERRUPTED: return -EINTR;
    case LIBUSB_ERROR_NO_MEM: return -ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED: return -EOPNOTSUPP;
    default: return -EIO;
    }
}

// Joins the port numbers from the root hub down to the device with dots, so ports 1 and 4 give
// "1.4". A root hub has no port numbers and an error gives a negative count; both leave the path
// empty.
std::string PortPathOf(libusb_device* device)
{
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof(ports));
    std::string path;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            path += '.';
        path += std::to_string(ports[i]);
    }
    return path;
}

// Descriptors checks this after each chunk, so its vector can exceed it by up to one chunk before
// the read is refused.
constexpr std::size_t kMaxDescriptorBytes = 1 << 20;

// sysfs keeps what the kernel read at enumeration: reading it sends nothing to the device.
std::string SysfsDirectory(const UsbDeviceEntry& entry)
{
    // Bus 1 with port path "1.4" gives the kernel's directory name "1-1.4".
    return "/sys/bus/usb/devices/" + std::to_string(entry.Bus) + "-" + entry.PortPath;
}

// A file that is missing or cannot be read gives an empty string, which is normal: many devices
// have no serial number.
std::string SysfsLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line.substr(0, 255);
}

// A libusb context of its own for each enumeration and each opened device: a context's device list
// is read when it is made, and kept up to date only where a hot-plug service runs (not in every
// system, and not in a bare VM), so a fresh one always sees the bus as it is.
libusb_context* NewContext()
{
    libusb_context* context = nullptr;
    if (const int r = libusb_init(&context); r != 0) {
        Trace("USB: libusb_init: %s\n", libusb_error_name(r));
        return nullptr;
    }
    return context;
}

// The lock covers the handle table only and is never held during a libusb call, so a long read
// does not hold up a control request. The methods work on a copied pointer after the lookup, so an
// id must not be closed while another call is still using it.
class LibUsbIo final : public IUsbIo {
public:
    ~LibUsbIo() override
    {
        // Takes no lock, as no other call may be running by now. Each handle is closed before its
        // context ends, the order libusb requires.
        for (auto& [id, device] : handles) {
            libusb_close(device.Handle);
            libusb_exit(device.Context);
        }
    }

    std::vector<UsbDeviceEntry> Devices() override
    {
        std::vector<UsbDeviceEntry> out;
        libusb_device** list = nullptr;
        libusb_context* context = NewContext();
        if (context == nullptr)
            return out;
        // On failure the count is negative: the loop is skipped, and there is no list to free.
        const ssize_t n = libusb_get_device_list(context, &list);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) != 0)
                continue;
            // Serial and product start empty because their sysfs path is built from the bus and
            // port path of this same entry.
            UsbDeviceEntry entry{libusb_get_bus_number(list[i]),
                                 libusb_get_device_address(list[i]),
                                 PortPathOf(list[i]),
                                 d.idVendor,
                                 d.idProduct,
                                 "",
                                 ""};
            entry.Serial = SysfsLine(SysfsDirectory(entry) + "/serial");
            entry.Product = SysfsLine(SysfsDirectory(entry) + "/product");
            out.push_back(std::move(entry));
        }
        // The 1 also drops the list's reference to each device, which has to happen before the
        // context ends.
        if (n >= 0)
            libusb_free_device_list(list, 1);
        libusb_exit(context);
        return out;
    }

    // Returns a positive id or a negative errno value. The match is by bus and address, so an
    // entry taken before the device was plugged in again normally finds nothing, as the kernel
    // gives it a new address.
    int Open(const UsbDeviceEntry& entry) override
    {
        libusb_context* context = NewContext();
        if (context == nullptr)
            return -ENOSYS;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(context, &list);
        // Stands if no device matches or the list cannot be read; a failed libusb_open replaces it
        // with its own error.
        int result = -ENODEV;
        for (ssize_t i = 0; i < n; ++i) {
            if (libusb_get_bus_number(list[i]) != entry.Bus || libusb_get_device_address(list[i]) != entry.Address)
                continue;
            libusb_device_handle* handle = nullptr;
            const int r = libusb_open(list[i], &handle);
            if (r != 0) {
                result = Errno(r);
            } else {
                std::lock_guard<std::mutex> guard(lock);
                // Ids count up and are not reused, so a stale id is simply not found instead of
                // reaching a device opened later. From here the table owns both the handle and the
                // context.
                result = nextHandle++;
                handles[result] = {context, handle};
            }
            break;
        }
        // An opened handle holds its own reference to the device, so freeing the list does not
        // harm it.
        if (n >= 0)
            libusb_free_device_list(list, 1);
        // Without an opened device nothing else owns the context.
        if (result < 0)
            libusb_exit(context);
        return result;
    }

    void Close(int id) override
    {
        // The entry leaves the table under the lock and is closed outside it. Of two calls with
        // the same id only one finds it; the other returns without doing anything.
        Opened device;
        {
            std::lock_guard<std::mutex> guard(lock);
            auto it = handles.find(id);
            if (it == handles.end())
                return;
            device = it->second;
            handles.erase(it);
        }
        libusb_close(device.Handle);
        libusb_exit(device.Context);
    }

    // Needs no opened device. If the file cannot be opened the caller's vector stays as it was;
    // otherwise its old content is replaced.
    int Descriptors(const UsbDeviceEntry& entry, std::vector<BYTE>* bytes) override
    {
        std::ifstream in(SysfsDirectory(entry) + "/descriptors", std::ios::binary);
        if (!in)
            return -ENOENT;
        bytes->clear();
        char chunk[4096];
        // The last read usually falls short and fails, yet its bytes count. With 5000 bytes the
        // first read brings 4096, the second fails with 904, and the third brings 0 and ends the
        // loop.
        while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
            bytes->insert(bytes->end(), chunk, chunk + in.gcount());
            if (bytes->size() > kMaxDescriptorBytes)
                return -EFBIG;
        }
        return static_cast<int>(bytes->size());
    }

    // Returns 1 if a kernel driver holds the interface and 0 if not. It does not go through Call,
    // which would turn the 1 into 0. An unknown id gives -EINVAL here.
    int KernelDriverActive(int id, int interfaceNumber) override
    {
        libusb_device_handle* h = Handle(id);
        const int r = h == nullptr ? LIBUSB_ERROR_INVALID_PARAM : libusb_kernel_driver_active(h, interfaceNumber);
        return r < 0 ? Errno(r) : r;
    }
    int DetachKernelDriver(int id, int interfaceNumber) override
    {
        return Call(id, [&](libusb_device_handle* h) { return libusb_detach_kernel_driver(h, interfaceNumber); });
    }
    int AttachKernelDriver(int id, int interfaceNumber) override
    {
        return Call(id, [&](libusb_device_handle* h) { return libusb_attach_kernel_driver(h, interfaceNumber); });
    }
    // A kernel driver bound to the interface has to be detached first, or the claim fails as busy.
    // The claim in turn has to come before SetAltSetting and before transfers on the interface's
    // endpoints.
    int ClaimInterface(int id, int interfaceNumber) override
    {
        return Call(id, [&](libusb_device_handle* h) { return libusb_claim_interface(h, interfaceNumber); });
    }
    int ReleaseInterface(int id, int interfaceNumber) override
    {
        return Call(id, [&](libusb_device_handle* h) { return libusb_release_interface(h, interfaceNumber); });
    }
    int SetAltSetting(int id, int interfaceNumber, int alternate) override
    {
        return Call(id, [&](libusb_device_handle* h) {
            return libusb_set_interface_alt_setting(h, interfaceNumber, alternate);
        });
    }
    // For an endpoint that answered with a stall (-EPIPE); it must have no transfer pending.
    int ClearHalt(int id, BYTE endpoint) override
    {
        return Call(id, [&](libusb_device_handle* h) { return libusb_clear_halt(h, endpoint); });
    }

    // Returns the number of bytes moved in the data stage, which may be less than the length asked
    // for. To libusb a timeout of 0 means waiting without limit.
    int Control(int id, BYTE requestType, BYTE request, WORD value, WORD index, BYTE* data, WORD length,
                int timeoutMs) override
    {
        libusb_device_handle* h = Handle(id);
        if (h == nullptr)
            return -EBADF;
        const int r = libusb_control_transfer(h, requestType, request, value, index, data, length,
                                              static_cast<unsigned>(timeoutMs));
        return r < 0 ? Errno(r) : r;
    }

    // Returns the number of payloads read, 0 if none came in time, or a negative errno value. A
    // bulk read makes one transfer of at most payloadSize bytes and so gives at most one payload;
    // there, packets only has to be positive.
    int ReadPayloads(int id, BYTE endpoint, bool isochronous, int payloadSize, int packets, int timeoutMs,
                     std::vector<std::vector<BYTE>>* payloads) override
    {
        libusb_device_handle* h = Handle(id);
        if (h == nullptr)
            return -EBADF;
        payloads->clear();
        if (payloadSize <= 0 || packets <= 0)
            return -EINVAL;
        if (!isochronous) {
            std::vector<BYTE> buffer(static_cast<std::size_t>(payloadSize));
            int got = 0;
            const int r =
                libusb_bulk_transfer(h, endpoint, buffer.data(), payloadSize, &got, static_cast<unsigned>(timeoutMs));
            // A transfer that times out may still have moved data, so what arrived is kept
            // whatever the result.
            if (got > 0) {
                buffer.resize(static_cast<std::size_t>(got));
                payloads->push_back(std::move(buffer));
            }
            // Silence is not an error: a timeout after 512 bytes returns 1, and a timeout or an
            // empty transfer without data returns 0.
            if (r == LIBUSB_ERROR_TIMEOUT || (r == 0 && got == 0))
                return static_cast<int>(payloads->size());
            return r < 0 ? Errno(r) : 1;
        }
        return ReadIsochronous(Context(id), h, endpoint, payloadSize, packets, timeoutMs, payloads);
    }

private:
    // Lives on the stack of ReadIsochronous, which therefore may not return while the transfer is
    // pending. The flag is an int because libusb's event function takes a pointer to one.
    struct IsoWait {
        std::mutex lock;
        std::condition_variable done;
        int completed = 0;
    };

    // Runs on whichever thread is handling the context's events, which may be one waiting in a
    // control request on the same device.
    static void LIBUSB_CALL IsoDone(libusb_transfer* transfer)
    {
        auto* wait = static_cast<IsoWait*>(transfer->user_data);
        std::lock_guard<std::mutex> guard(wait->lock);
        wait->completed = 1;
        wait->done.notify_all();
    }

    int ReadIsochronous(libusb_context* context, libusb_device_handle* h, BYTE endpoint, int packetSize, int packets,
                        int timeoutMs, std::vector<std::vector<BYTE>>* payloads)
    {
        libusb_transfer* transfer = libusb_alloc_transfer(packets);
        if (transfer == nullptr)
            return -ENOMEM;
        // One block for all packets, packet i starting at i * packetSize: 32 packets of 3072 bytes
        // take 98304.
        std::vector<BYTE> buffer(static_cast<std::size_t>(packetSize) * static_cast<std::size_t>(packets));
        IsoWait wait;
        libusb_fill_iso_transfer(transfer, h, endpoint, buffer.data(), static_cast<int>(buffer.size()), packets,
                                 IsoDone, &wait, static_cast<unsigned>(timeoutMs));
        // Has to follow the fill, which sets the packet count this call goes by. The equal lengths
        // are also what lets the simple buffer lookup below find a packet by multiplying.
        libusb_set_iso_packet_lengths(transfer, static_cast<unsigned>(packetSize));
        int r = libusb_submit_transfer(transfer);
        // A transfer that was not submitted gets no callback, so it can be freed at once.
        if (r != 0) {
            libusb_free_transfer(transfer);
            return Errno(r);
        }
        // Only IsoDone ends this loop. Until it has run, libusb may still write to the buffer and
        // the transfer, so leaving earlier would free memory in use; the timeout too arrives
        // through the callback.
        while (!wait.completed) {
            timeval tv{0, 100000};
            // Given the flag, libusb checks it before waiting, so a completion handled by another
            // thread does not cost a full 100 ms slice.
            libusb_handle_events_timeout_completed(context, &tv, &wait.completed);
        }
        int result = 0;
        if (transfer->status == LIBUSB_TRANSFER_NO_DEVICE) {
            result = -ENODEV;
        } else if (transfer->status == LIBUSB_TRANSFER_COMPLETED || transfer->status == LIBUSB_TRANSFER_TIMED_OUT) {
            for (int i = 0; i < packets; ++i) {
                const libusb_iso_packet_descriptor& p = transfer->iso_packet_desc[i];
                // Isochronous packets are not sent again, and many carry nothing. Such packets are
                // left out: 32 packets with 5 empty ones give 27 payloads, and 0 is a valid
                // result.
                if (p.status != LIBUSB_TRANSFER_COMPLETED || p.actual_length == 0)
                    continue;
                const BYTE* data = libusb_get_iso_packet_buffer_simple(transfer, static_cast<unsigned>(i));
                payloads->emplace_back(data, data + p.actual_length);
            }
            result = static_cast<int>(payloads->size());
        } else {
            result = transfer->status == LIBUSB_TRANSFER_STALL ? -EPIPE : -EIO;
        }
        libusb_free_transfer(transfer);
        return result;
    }

    libusb_device_handle* Handle(int id)
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = handles.find(id);
        return it == handles.end() ? nullptr : it->second.Handle;
    }
    libusb_context* Context(int id)
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = handles.find(id);
        return it == handles.end() ? nullptr : it->second.Context;
    }
    // For calls that only succeed or fail: -EBADF for an unknown id, the translated error on
    // failure, otherwise 0.
    template <class F> int Call(int id, F&& f)
    {
        libusb_device_handle* h = Handle(id);
        if (h == nullptr)
            return -EBADF;
        const int r = f(h);
        return r < 0 ? Errno(r) : 0;
    }

    // The two belong together: events for a transfer on this handle arrive only through this
    // context.
    struct Opened {
        libusb_context* Context = nullptr;
        libusb_device_handle* Handle = nullptr;
    };
    std::mutex lock;
    std::map<int, Opened> handles;  // lock
    int nextHandle = 1;  // lock
};

}  // namespace

IUsbIo& SystemUsbIo()
{
    // Made on the first call, safely even if several threads make it at once, and destroyed at
    // program exit, which closes any device still open.
    static LibUsbIo io;
    return io;
}
