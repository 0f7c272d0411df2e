// Reads a fuzzer's input as a stream of small decisions followed by raw bytes, in the manner of
// libFuzzer's data provider but buildable with any compiler, so the targets also run as plain
// programs over their corpora in the normal test suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}

    std::size_t Remaining() const { return size; }

    // An integer in [lo, hi] from the next bytes (lo when the input is used up).
    template <typename T>
    T Range(T lo, T hi)
    {
        const unsigned long long span = static_cast<unsigned long long>(hi) - static_cast<unsigned long long>(lo);
        unsigned long long v = 0;
        for (unsigned long long seen = 0; seen < span && size > 0; seen = (seen << 8) | 0xFF) {
            v = (v << 8) | *data++;
            --size;
        }
        if (span != ~0ULL)
            v %= span + 1;
        return static_cast<T>(static_cast<unsigned long long>(lo) + v);
    }

    // Any value of T, byte for byte.
    template <typename T>
    T Any()
    {
        T v{};
        const std::size_t n = size < sizeof v ? size : sizeof v;
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }

    bool Flag() { return (Range<int>(0, 1)) != 0; }

    // Up to n bytes.
    std::vector<std::uint8_t> Bytes(std::size_t n)
    {
        const std::size_t k = n < size ? n : size;
        std::vector<std::uint8_t> v(data, data + k);
        data += k;
        size -= k;
        return v;
    }
    std::vector<std::uint8_t> Rest() { return Bytes(size); }
    std::string RestAsText()
    {
        const std::vector<std::uint8_t> v = Rest();
        return std::string(v.begin(), v.end());
    }

private:
    const std::uint8_t* data;
    std::size_t size;
};

// A fault the sanitizers do not see by themselves (a broken invariant): stop at once, so the
// fuzzer keeps the input.
#define FUZZ_CHECK(condition)      \
    do {                           \
        if (!(condition))          \
            __builtin_trap();      \
    } while (false)
