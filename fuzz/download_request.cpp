// Fuzz target for the download's request checks: file names and localhost from URLs, save paths, the
// Content-Length text, POST content and URL parsing, on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/Win32/net/WinInet.h"
#include "game/data/Download.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The input is split at its first zero byte: the URL before it, the save path after it.
    const std::size_t zero = input.find('\0');
    const std::string url = input.substr(0, zero);
    const std::string savePath = zero == std::string::npos ? std::string() : input.substr(zero + 1);

    const std::string name = Game::DownloadFileNameFromUrl(url);
    if (name.find('?') != std::string::npos) std::abort();  // a query never becomes part of the name
    Game::IsLocalhostUrl(url);
    const bool nameRefused = Game::IsRefusedDownloadFileName(name);
    const bool pathRefused = Game::IsRefusedSavePath(savePath);
    if (!nameRefused && !pathRefused) {
        // What is accepted stays inside the game folder.
        const std::string target = Game::DownloadTargetPath("/game/", savePath, name);
        if (target.compare(0, 6, "/game/") != 0 || target.find("..") != std::string::npos) std::abort();
        if (name.find_first_of("/\\") != std::string::npos) std::abort();
    }

    const int length = Game::ParseContentLength(input);
    if (length < -1) std::abort();
    std::string type, body;
    Game::SplitPostContent(input, &type, &body);
    if (type.size() + body.size() > input.size() + 40) std::abort();

    char host[16], path[32], extra[8];
    Win32::URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    Win32::InternetCrackUrlA(url.c_str(), 0, 0, &parts);
    Win32::URL_COMPONENTSA pointers{};
    pointers.dwStructSize = sizeof pointers;
    pointers.dwHostNameLength = 1;
    pointers.dwUrlPathLength = 1;
    pointers.dwSchemeLength = 1;
    Win32::InternetCrackUrlA(url.c_str(), static_cast<Win32::DWORD>(url.size()), 0, &pointers);
    return 0;
}
