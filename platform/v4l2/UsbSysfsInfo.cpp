/*
 * Collects a camera's identity from small sysfs text files, going from the video node to its USB
 * interface and on to the parent device, and builds a name from it. A missing attribute is no
 * failure: text stays empty and numbers become -1. The reading ends early, still with success,
 * when the node has no device link or no USB ids. UsbDisplayName works from the filled structure
 * alone.
 */
#include "UsbSysfsInfo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDescriptorBytes = 1 << 16;

std::string ReadAttribute(const fs::path& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

int ReadNumber(const fs::path& path, int base)
{
    const std::string text = ReadAttribute(path);
    if (text.empty())
        return -1;
    // stoi throws when there are no digits or the value does not fit; both give -1, as a missing
    // file does. Base 16 reads "0a" as 10.
    try {
        return std::stoi(text, nullptr, base);
    } catch (...) {
        return -1;
    }
}

// A serial as a name part: only characters that cannot end or split the name.
std::string NamePart(const std::string& s)
{
    // Replaced one for one, then lowered: "AB#1" becomes "ab_1".
    std::string out;
    for (char c : s) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                           c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return Lower(out);
}

}  // namespace

std::string Lower(std::string s)
{
    // Plain ASCII arithmetic, so the result does not depend on the locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string VideoNodeDirectory(const std::string& sysfsRoot, const std::string& nodeName)
{
    return (fs::path(sysfsRoot) / "class" / "video4linux" / nodeName).string();
}

bool ReadUsbSysfsInfo(const std::string& nodeDirectory, UsbSysfsInfo* info)
{
    std::error_code ec;
    const fs::path node(nodeDirectory);
    if (info == nullptr || !fs::is_directory(node, ec))
        return false;
    *info = UsbSysfsInfo{};
    info->NodeName = node.filename().string();
    info->Name = ReadAttribute(node / "name");
    info->Index = ReadNumber(node / "index", 10);
    const std::string dev = ReadAttribute(node / "dev");
    if (const auto colon = dev.find(':'); colon != std::string::npos)
        info->Minor = std::atoi(dev.c_str() + colon + 1);

    // The link has to be resolved first: the parent of the unresolved path would be the node's own
    // directory, not the USB device.
    const fs::path interface = fs::canonical(node / "device", ec);
    if (ec)
        return true;
    info->InterfaceNumber = ReadNumber(interface / "bInterfaceNumber", 16);
    const fs::path usb = interface.parent_path();
    info->VendorId = Lower(ReadAttribute(usb / "idVendor"));
    info->ProductId = Lower(ReadAttribute(usb / "idProduct"));
    // One id without the other is cleared, so callers find both or neither.
    if (!info->IsUsb()) {
        info->VendorId.clear();
        info->ProductId.clear();
        return true;
    }
    info->Product = ReadAttribute(usb / "product");
    info->BusNumber = ReadAttribute(usb / "busnum");
    info->DevPath = ReadAttribute(usb / "devpath");
    info->Serial = ReadAttribute(usb / "serial");
    std::ifstream in(usb / "descriptors", std::ios::binary);
    std::vector<BYTE> bytes;
    char buffer[4096];
    // The size is tested before each block of 4096 bytes, and 65536 is 16 of them, so the limit is
    // not overshot. A short last read ends the loop, after its bytes have been kept.
    while (in && bytes.size() < kMaxDescriptorBytes) {
        in.read(buffer, sizeof(buffer));
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    }
    // Parsed before the move below, which takes the bytes away.
    info->Descriptors = ParseUvcDescriptors(bytes.data(), bytes.size());
    info->RawDescriptors = std::move(bytes);
    return true;
}

std::string UsbDisplayName(const UsbSysfsInfo& info)
{
    char mi[8];
    // Two hexadecimal digits: interface 10 gives "0a", and an unknown one (-1) is named "00".
    std::snprintf(mi, sizeof(mi), "%02x", info.InterfaceNumber < 0 ? 0 : info.InterfaceNumber & 0xFF);
    std::string name = "@device:pnp:\\\\?\\usb#vid_";
    name.append(Lower(info.VendorId)).append("&pid_").append(Lower(info.ProductId)).append("&mi_").append(mi);
    name.append("#").append(NamePart(info.BusNumber)).append("-").append(NamePart(info.DevPath));
    if (!info.Serial.empty())
        name.append("&").append(NamePart(info.Serial));
    return name.append("#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
}
