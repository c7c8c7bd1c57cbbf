// A small HTTP server on 127.0.0.1 for tests that navigate: it answers every request with one
// page and records what each request asked for, so a test can see which requests were sent and
// with which cookies.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TTestHttpServer {
public:
    struct Request {
        std::string Method;
        std::string Path;
        std::string Cookie;   // the Cookie header's value, empty when absent
        std::string Raw;      // request line and headers as received
    };

    // Listens on an ephemeral port of 127.0.0.1 and serves until destroyed.
    explicit TTestHttpServer(std::string page = "<html><head><title>Test page</title></head><body>ok</body></html>");
    ~TTestHttpServer();
    TTestHttpServer(const TTestHttpServer&) = delete;
    TTestHttpServer& operator=(const TTestHttpServer&) = delete;

    int Port() const { return FPort; }
    // http://127.0.0.1:<port><path>
    std::string Url(const std::string& path = "/") const;
    std::vector<Request> Requests() const;
    // True when at least count requests arrived within the time.
    bool WaitForRequests(size_t count, unsigned timeoutMs) const;

private:
    void Serve();
    void Answer(unsigned long long client);

    std::string FPage;
    unsigned long long FListener;
    int FPort = 0;
    mutable std::mutex FLock;
    mutable std::condition_variable FArrived;
    std::vector<Request> FRequests;
    std::thread FThread;
};
