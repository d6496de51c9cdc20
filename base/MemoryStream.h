// A growable block of bytes with a position, as the IPC exchange and the
// delivery step pass it around.
#pragma once
#include <cstddef>
#include <cstring>
#include <vector>

struct TMemoryStream {
    std::vector<char> Bytes;
    size_t Position = 0;

    size_t Size() const { return Bytes.size(); }
    // The one contiguous block, or null while the stream holds nothing.
    const char* Memory() const { return Bytes.empty() ? nullptr : Bytes.data(); }
    void Clear() { std::vector<char>().swap(Bytes); Position = 0; }
    void Write(const void* data, size_t count)
    {
        if (Position + count > Bytes.size()) Bytes.resize(Position + count);
        if (count) std::memcpy(Bytes.data() + Position, data, count);
        Position += count;
    }
};
