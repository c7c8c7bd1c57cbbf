/*
 * Serves one fixed page over HTTP on the loopback address and records what was asked. The
 * constructor binds and listens before it starts the thread, so Url() can be used as soon as it
 * returns. The thread handles one connection at a time: it reads the header, sends the page,
 * stores the request under the lock and wakes the waiters.
 */
#include "TestHttpServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <stdexcept>

namespace {

struct WinsockUser {
    WinsockUser()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUser() { WSACleanup(); }
};

// Finds a header by name, ignoring case, and returns an empty string when it is absent. The search
// starts after the first line break, so the request line is never taken for a header. The colon
// must follow the name directly: "Cookie" matches "Cookie: a=1" and gives "a=1", but does not
// match "Cookie2: a=1".
std::string HeaderValue(const std::string& raw, const std::string& name)
{
    size_t pos = 0;
    while ((pos = raw.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (raw.size() - pos >= name.size() + 1 && _strnicmp(raw.c_str() + pos, name.c_str(), name.size()) == 0 &&
            raw[pos + name.size()] == ':') {
            size_t start = raw.find_first_not_of(' ', pos + name.size() + 1);
            size_t end = raw.find("\r\n", pos);
            if (start == std::string::npos || start > end)
                return {};
            return raw.substr(start, end - start);
        }
    }
    return {};
}

} // namespace

TTestHttpServer::TTestHttpServer(std::string page) : FPage(std::move(page))
{
    // Static, so Winsock starts with the first server and stays up until the program ends.
    static WinsockUser winsock;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        throw std::runtime_error("test server: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    int len = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        closesocket(s);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    FListener = s;
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Serve(); });
}

TTestHttpServer::~TTestHttpServer()
{
    // Closing the listener ends the accept call, and with it the serving thread.
    closesocket(static_cast<SOCKET>(FListener));
    if (FThread.joinable())
        FThread.join();
}

std::string TTestHttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(FPort) + path;
}

std::vector<TTestHttpServer::Request> TTestHttpServer::Requests() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FRequests;
}

bool TTestHttpServer::WaitForRequests(size_t count, unsigned timeoutMs) const
{
    std::unique_lock<std::mutex> g(FLock);
    // The condition is tested before any waiting, so requests that have already arrived count.
    // False means there were still fewer than count at the timeout.
    return FArrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return FRequests.size() >= count; });
}

void TTestHttpServer::Serve()
{
    for (;;) {
        SOCKET client = accept(static_cast<SOCKET>(FListener), nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return;
        Answer(client);
        closesocket(client);
    }
}

void TTestHttpServer::Answer(unsigned long long socketHandle)
{
    SOCKET client = static_cast<SOCKET>(socketHandle);
    DWORD timeout = 5000;
    // A client that sends nothing would otherwise hold up the only serving thread, and with it the
    // destructor's join.
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    std::string raw;
    char buf[4096];
    // The header may arrive in several pieces, so reading goes on until the blank line, the size
    // limit, a timeout or the end of the connection.
    while (raw.find("\r\n\r\n") == std::string::npos && raw.size() < 65536) {
        int n = recv(client, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        raw.append(buf, static_cast<size_t>(n));
    }
    if (raw.empty())
        return;
    Request r;
    // "GET /a HTTP/1.1" has its spaces at 3 and 6, which gives "GET" and "/a". With fewer than two
    // spaces both stay empty, but the request is still recorded.
    size_t sp1 = raw.find(' ');
    size_t sp2 = sp1 == std::string::npos ? std::string::npos : raw.find(' ', sp1 + 1);
    if (sp2 != std::string::npos) {
        r.Method = raw.substr(0, sp1);
        r.Path = raw.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    r.Cookie = HeaderValue(raw, "Cookie");
    r.Raw = raw.substr(0, raw.find("\r\n\r\n"));
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(FPage.size()) +
                        "\r\nConnection: close\r\n\r\n" + FPage;
    // The reply goes out before the request is stored, so a client can have the page while
    // Requests() does not show it yet; WaitForRequests bridges that gap.
    send(client, reply.data(), static_cast<int>(reply.size()), 0);
    {
        std::lock_guard<std::mutex> g(FLock);
        FRequests.push_back(std::move(r));
    }
    FArrived.notify_all();
}
