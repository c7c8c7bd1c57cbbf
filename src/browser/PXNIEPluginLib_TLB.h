// The optional browser add-in: a COM object outside the system which, when it is registered on
// the machine, is created at start-up and given the browser control as its site.
#pragma once

#include "ComObj.h"

// The add-in's class and its main interface.
extern const CLSID AddInClassId;
extern const IID AddInInterfaceId;

class CoIEAddIn {
public:
    CoIEAddIn() = delete;
    // The add-in (in-process or local server) as its main interface. EOleSysError naming the
    // class identifier when it cannot be made; EInvalidCast when it lacks that interface.
    static TComPtr<IUnknown> CreateIEAddIn();
};
