// Fuzz target: any bytes as a server's whole answer to an HTTP request through the internet stand-in: the answer
// is sent by a loopback server of this program (127.0.0.1 only), then the status, the size and the type are
// asked for with buffers of several sizes and the body is read in chunks of several sizes to its end, as the
// download worker does.
//
// The request goes through the loopback server as its proxy too, so that a redirect the answer asks for (to any
// host or scheme) reaches the same server again and nothing leaves this machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/Win32/net/WinInet.h"
#include "game/data/Download.h"

namespace {

std::mutex s_answerLock;
std::string s_answer;

// Answers every connection with the current answer: reads the request's head, sends the answer and closes.
void Serve(int listener) {
    for (;;) {
        const int peer = accept(listener, nullptr, nullptr);
        if (peer < 0) continue;
        timeval wait{2, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t got = recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        std::string answer;
        {
            std::lock_guard<std::mutex> guard(s_answerLock);
            answer = s_answer;
        }
        for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t put = send(peer, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += static_cast<std::size_t>(put);
        }
        shutdown(peer, SHUT_WR);
        close(peer);
    }
}

// The loopback server's port, started on first use (0 when it could not start).
int ServerPort() {
    static const int port = [] {
        // The proxy is named explicitly; a bypass list from the environment must not send a request elsewhere.
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        if (listener < 0) return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(listener);
            return 0;
        }
        std::thread(Serve, listener).detach();
        return static_cast<int>(ntohs(address.sin_port));
    }();
    return port;
}

// Asks for one header as text with a buffer of `capacity` bytes; the answer is whole and terminated or refused.
void QueryText(Win32::HINTERNET request, Win32::DWORD level, Win32::DWORD capacity) {
    char buffer[1024];
    std::memset(buffer, 0x55, sizeof buffer);
    Win32::DWORD length = capacity;
    if (Win32::HttpQueryInfoA(request, level, buffer, &length, nullptr)) {
        if (length >= capacity || buffer[length] != 0 || std::strlen(buffer) != length) __builtin_trap();
        Game::ParseContentLength(std::string(buffer, length));
    } else if (length > capacity && length > 0) {
        // Too small: the size needed is given, and nothing past the buffer was touched.
        for (std::size_t i = capacity; i < sizeof buffer; ++i)
            if (buffer[i] != 0x55) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int port = ServerPort();
    if (port == 0) return 0;
    {
        std::lock_guard<std::mutex> guard(s_answerLock);
        s_answer.assign(reinterpret_cast<const char*>(data), size);
    }
    const std::string proxy = "127.0.0.1:" + std::to_string(port);
    Win32::HINTERNET session =
        Win32::InternetOpenA("fuzz", Win32::INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr, 0);
    if (session == nullptr) __builtin_trap();
    Win32::HINTERNET connection = Win32::InternetConnectA(session, "127.0.0.1", static_cast<Win32::INTERNET_PORT>(port),
                                                          nullptr, nullptr, Win32::INTERNET_SERVICE_HTTP, 0, 0);
    Win32::HINTERNET request =
        connection ? Win32::HttpOpenRequestA(connection, "GET", "/file.txt", nullptr, nullptr, nullptr, 0, 0) : nullptr;
    const char headers[] = "Accept: */*\r\n\r\n";
    if (request && Win32::HttpSendRequestA(request, headers, sizeof headers - 1, nullptr, 0)) {
        Win32::DWORD status = 0, statusSize = sizeof status;
        Win32::HttpQueryInfoA(request, Win32::HTTP_QUERY_STATUS_CODE | Win32::HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                              nullptr);
        Win32::DWORD small = 2;
        Win32::HttpQueryInfoA(request, Win32::HTTP_QUERY_STATUS_CODE | Win32::HTTP_QUERY_FLAG_NUMBER, &status, &small,
                              nullptr);
        for (Win32::DWORD capacity : {1u, 4u, 1024u}) {
            QueryText(request, Win32::HTTP_QUERY_CONTENT_LENGTH, capacity);
            QueryText(request, Win32::HTTP_QUERY_CONTENT_TYPE, capacity);
            QueryText(request, Win32::HTTP_QUERY_STATUS_CODE, capacity);
        }
        // The body, in chunks of changing sizes; it can never be longer than the answer itself.
        std::size_t total = 0;
        std::uint8_t chunk[Game::DownloadChunkSize];
        for (int round = 0;; ++round) {
            const Win32::DWORD want = round % 3 == 0 ? 1 : (round % 3 == 1 ? 7 : sizeof chunk);
            Win32::DWORD count = 0;
            if (!Win32::InternetReadFile(request, chunk, want, &count)) break;
            if (count > want) __builtin_trap();
            if (count == 0) break;
            total += count;
            // Redirects may deliver the answer several times over (at most 11 responses), decoded chunks can
            // grow a little: anything far past that is bytes from nowhere.
            if (total > 64 * (size + 64)) __builtin_trap();
        }
    }
    if (request) Win32::InternetCloseHandle(request);
    if (connection) Win32::InternetCloseHandle(connection);
    Win32::InternetCloseHandle(session);
    return 0;
}
