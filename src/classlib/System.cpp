#include "System.h"
#include "TypInfo.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct NameLess {
    bool operator()(const AnsiString& a, const AnsiString& b) const { return CompareText(a, b) < 0; }
};

struct Registry {
    std::mutex Lock;
    std::map<AnsiString, TClass, NameLess> Classes;
};

Registry& TheRegistry()
{
    static Registry r;
    return r;
}

} // namespace

bool TClassInfo::InheritsFrom(TClass other) const
{
    for (TClass c = this; c; c = c->Parent)
        if (c == other)
            return true;
    return false;
}

const TMessageHandler* TClassInfo::FindMessage(UINT msg) const
{
    for (TClass c = this; c; c = c->Parent) {
        auto it = std::lower_bound(c->Messages.begin(), c->Messages.end(), msg,
                                   [](const auto& e, UINT m) { return e.first < m; });
        if (it != c->Messages.end() && it->first == msg)
            return &it->second;
    }
    return nullptr;
}

void RegisterClass(TClass cls)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    r.Classes.emplace(cls->Name, cls);
}

TClass GetClass(std::string_view name)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.Lock);
    auto it = r.Classes.find(AnsiString(name));
    return it == r.Classes.end() ? nullptr : it->second;
}

TClass FindClass(std::string_view name)
{
    TClass c = GetClass(name);
    if (!c)
        throw EClassNotFound(Format("Class %s not found", AnsiString(name)));
    return c;
}

TClass TObject::StaticClass()
{
    static TClassInfo info = [] {
        TClassInfo i;
        i.Name = "TObject";
        return i;
    }();
    return &info;
}

void TObject::Dispatch(TMessage& message)
{
    if (const TMessageHandler* h = ClassType()->FindMessage(message.Msg))
        (*h)(this, message);
    else
        DefaultHandler(message);
}

KV_REGISTER(TInterfacedObject, c)
{
    (void)c;
}

TInterfacedObject::~TInterfacedObject()
{
    if (FWeak) {
        FWeak->Target = nullptr;
        FWeak->Drop();
    }
}

ULONG TInterfacedObject::Release()
{
    long n = --FRefCount;
    if (n == 0) {
        // Weak links read empty from here on, also while the destructors run.
        if (FWeak)
            FWeak->Target = nullptr;
        delete this;
    }
    return static_cast<ULONG>(n);
}

TWeakBlock* TInterfacedObject::WeakBlock()
{
    if (!FWeak) {
        FWeak = new TWeakBlock;
        FWeak->Target = this;
    }
    return FWeak;
}

// ---------------------------------------------------------------------------------------------

void (*InitProc)() = nullptr;
void (*ExitProc)() = nullptr;

namespace {

std::vector<void (*)()>& ExitProcs()
{
    static std::vector<void (*)()> procs;
    return procs;
}

void RunQuietly(void (*proc)())
{
    try {
        proc();
    } catch (...) {
        // The program is ending; one failing exit procedure must not keep the rest from running.
    }
}

} // namespace

void AddExitProc(void (*proc)())
{
    if (proc)
        ExitProcs().push_back(proc);
}

void CallExitProcs()
{
    std::vector<void (*)()>& procs = ExitProcs();
    while (!procs.empty()) {
        void (*proc)() = procs.back();
        procs.pop_back();
        RunQuietly(proc);
    }
    if (void (*proc)() = std::exchange(ExitProc, nullptr))
        RunQuietly(proc);
}
