// Fuzz target: an archive opened from memory (copied, then in place), its files read and searched for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/Main/DxArchive_.h"

namespace {

// The names our seed archives hold.
const char* const kPaths[] = {"a.txt", "lz.bin", "DIR/huff.bin", "dir/sub/both.bin", "dir/sub/raw.bin", "\\a.txt"};

void ReadAll(RaZod::Archive* archive) {
    for (const char* path : kPaths) {
        RaZod::ArchiveStream stream;
        if (RaZod::ArchiveStream_Open(&stream, archive, path, 0) != 0) continue;
        std::uint8_t buffer[1024];
        while (RaZod::ArchiveStream_Read(&stream, buffer, sizeof buffer) > 0) {
        }
        RaZod::ArchiveStream_Seek(&stream, -3, 2);
        RaZod::ArchiveStream_Read(&stream, buffer, 16);
        RaZod::ArchiveStream_Close(&stream);
    }
    std::uint64_t dir;
    RaZod::Archive_ChangeDirectory(archive, "dir/sub/", &dir);
    std::int64_t offset, size;
    RaZod::Archive_GetFileLocation(archive, 932, "a.txt", &offset, &size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image(data, data + size);
    for (int mode = 0; mode < 2; ++mode) {
        RaZod::Archive archive;
        RaZod::Archive_Clear(&archive);
        if (RaZod::Archive_OpenFromMemory(&archive, image.data(), static_cast<std::int64_t>(image.size()), mode == 0, 0,
                                          nullptr, nullptr) != 0)
            continue;
        ReadAll(&archive);
        RaZod::Archive_Close(&archive);
        // Opened in place, the image must come back as it was.
        if (std::memcmp(image.data(), data, size) != 0) __builtin_trap();
    }
    return 0;
}
