// A page double for where no page renders: an HTML document (IHTMLDocument2) with a title,
// cookie text and address, whose window (IHTMLWindow2) records the scripts run in it.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

struct TPageState {
    bool Html = true;          // false: a document that is no HTML document
    bool HasWindow = true;     // false: the document has no window
    HRESULT ScriptResult = S_OK;
    std::wstring Title;
    std::wstring Cookie;
    std::wstring Url;
    // Each script run: its code and language.
    std::vector<std::pair<std::wstring, std::wstring>> Scripts;
};

// The document's IDispatch, holding one reference; the state must outlive it.
void* NewPageDouble(TPageState& state);
