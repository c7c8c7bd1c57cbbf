#include "ComObj.h"

namespace {
bool OleStarted = false;
} // namespace

// OLE (COM and more: controls register drop targets and use the clipboard) for the thread that
// starts the units, the user-interface thread, from the program's start to its end. The one
// place that initialises and uninitialises it.
TUnit ComObjUnit(
    "ComObj", {}, [] { OleStarted = SUCCEEDED(OleInitialize(nullptr)); },
    [] {
        if (std::exchange(OleStarted, false))
            OleUninitialize();
    });

void OleError(HRESULT result)
{
    AnsiString text = SysErrorMessage(static_cast<DWORD>(result));
    if (text.empty())
        text = "OLE error " + IntToHex(static_cast<unsigned>(result), 8);
    throw EOleSysError(text, result);
}

void OleCheck(HRESULT result)
{
    if (FAILED(result))
        OleError(result);
}

AnsiString GUIDToString(const GUID& guid)
{
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return WideToAnsi(text);
}

TComPtr<IUnknown> CreateComObject(const CLSID& classId)
{
    TComPtr<IUnknown> result;
    HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  result.PutVoid());
    if (FAILED(hr)) {
        AnsiString text = SysErrorMessage(static_cast<DWORD>(hr));
        throw EOleSysError(Format("Cannot create the COM object %s: %s", GUIDToString(classId),
                                  text.empty() ? "OLE error " + IntToHex(static_cast<unsigned>(hr), 8) : text),
                           hr);
    }
    return result;
}
